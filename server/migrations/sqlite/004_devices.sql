-- Speaking boards: each knows itself by an id and a secret (stored hashed), and belongs to
-- at most one user. A board holds at most one live pairing code.
create table devices (
    device_id text primary key,
    secret_hash text not null,
    name text,
    user_id bigint references users(id) on delete set null,
    created_at bigint not null,
    bound_at bigint
);
create index devices_user on devices(user_id);

create table device_codes (
    device_id text primary key references devices(device_id) on delete cascade,
    code text not null unique,
    expires_at bigint not null
);
