-- When a learner was last given each exercise, so a new set prefers the ones not seen lately.
create table exercise_seen (
    user_id bigint not null references users(id) on delete cascade,
    exercise_id text not null,
    seen_at bigint not null,
    primary key (user_id, exercise_id)
);
