create table users (
    id integer primary key,
    email text not null unique,
    password_hash text not null,
    is_teacher integer not null default 0,
    totp_secret text,
    totp_last_step bigint,
    created_at bigint not null
);

create table sessions (
    token_hash text primary key,
    user_id bigint not null references users(id) on delete cascade,
    created_at bigint not null,
    last_used_at bigint not null
);
create index sessions_user on sessions(user_id);

create table auth_failures (
    id integer primary key,
    scope text not null,
    subject text not null,
    at bigint not null
);
create index auth_failures_lookup on auth_failures(scope, subject, at);
