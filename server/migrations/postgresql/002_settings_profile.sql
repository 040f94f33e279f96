create table user_settings (
    user_id bigint primary key references users(id) on delete cascade,
    preferred_engine text not null default 'auto',
    byo_provider text,
    byo_key_sealed text,
    updated_at bigint not null
);

create table profiles (
    user_id bigint primary key references users(id) on delete cascade,
    full_name text not null default '',
    age integer,
    phone text not null default '',
    parent_name text not null default '',
    parent_phone text not null default '',
    updated_at bigint not null
);
