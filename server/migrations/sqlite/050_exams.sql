-- A learner's attempts at the bundled exam papers (papers are files; an attempt names one),
-- each answer as sent with the points it earned, and the scores of a submitted attempt.
create table exam_attempts (
    id integer primary key,
    user_id bigint not null references users(id) on delete cascade,
    paper_id text not null,
    started_at bigint not null,
    deadline_at bigint not null,
    submitted_at bigint,
    late integer not null default 0,
    scores text
);
create index exam_attempts_user on exam_attempts(user_id, started_at);

create table exam_answers (
    attempt_id bigint not null references exam_attempts(id) on delete cascade,
    question_id text not null,
    answer text,
    points real not null,
    primary key (attempt_id, question_id)
);
