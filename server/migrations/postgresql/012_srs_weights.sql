-- FSRS weights fitted to one learner's own review log; absent: the defaults.
create table srs_user_weights (
    user_id bigint primary key references users(id) on delete cascade,
    weights text not null,
    fitted_at bigint not null,
    reviews_used integer not null,
    log_reviews integer not null,
    log_loss_before real not null,
    log_loss_after real not null
);
