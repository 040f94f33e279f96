-- Addresses each account has signed in from: failed guesses elsewhere do not refuse them.
create table auth_known_addresses (
    user_id bigint not null references users(id) on delete cascade,
    address text not null,
    last_seen_at bigint not null,
    primary key (user_id, address)
);
