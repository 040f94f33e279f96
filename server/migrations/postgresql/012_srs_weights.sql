-- FSRS weights fitted to one learner's own review log; absent: the defaults.
create table srs_user_weights (
    user_id bigint primary key references users(id) on delete cascade,
    weights text not null,
    fitted_at bigint not null,
    reviews_used integer not null,
    log_reviews integer not null,
    log_loss_before double precision not null,
    log_loss_after double precision not null
);
