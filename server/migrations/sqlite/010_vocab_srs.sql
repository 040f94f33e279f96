-- Saved words, their review cards (one per word) and the log of every review.
create table vocab_items (
    id integer primary key,
    user_id bigint not null references users(id) on delete cascade,
    term text not null,
    term_key text not null,
    ipa text,
    meaning_vi text,
    source_sentence text,
    examples text,
    source_type text not null,
    created_at bigint not null
);
create unique index vocab_items_user_term on vocab_items(user_id, term_key);
create index vocab_items_user_created on vocab_items(user_id, created_at, id);

create table srs_cards (
    vocab_id bigint primary key references vocab_items(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    state integer not null default 0,
    due bigint not null,
    stability real not null default 0,
    difficulty real not null default 0,
    elapsed_days integer not null default 0,
    scheduled_days integer not null default 0,
    reps integer not null default 0,
    lapses integer not null default 0,
    learning_steps integer not null default 0,
    last_review bigint,
    created_at bigint not null
);
create index srs_cards_user_state_due on srs_cards(user_id, state, due);

create table srs_review_log (
    id integer primary key,
    user_id bigint not null references users(id) on delete cascade,
    card_id bigint references srs_cards(vocab_id) on delete set null,
    grade integer not null,
    reviewed_at bigint not null,
    elapsed_days integer not null,
    scheduled_days integer not null,
    state_before integer not null,
    state_after integer not null,
    stability_before real not null,
    stability_after real not null,
    difficulty_before real not null,
    difficulty_after real not null,
    due_before bigint not null,
    due_after bigint not null
);
create index srs_review_log_user_time on srs_review_log(user_id, reviewed_at);
create index srs_review_log_card on srs_review_log(card_id);
