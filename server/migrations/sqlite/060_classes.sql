-- Teachers' classes, their members, lectures and assigned word lists; tests (of a class or of
-- a course lesson), when each learner first opened one, and each learner's one submission.
create table classes (
    id integer primary key,
    teacher_id bigint not null references users(id) on delete cascade,
    name text not null,
    code text not null unique,
    capacity integer not null,
    archived integer not null default 0,
    bundle text unique,
    bundle_digest text,
    created_at bigint not null
);
create index classes_teacher on classes(teacher_id);

create table class_members (
    class_id bigint not null references classes(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    joined_at bigint not null,
    primary key (class_id, user_id)
);
create index class_members_user on class_members(user_id);

create table class_lectures (
    id integer primary key,
    class_id bigint not null references classes(id) on delete cascade,
    title text not null,
    body text not null default '',
    url text not null default '',
    created_at bigint not null
);
create index class_lectures_class on class_lectures(class_id, id);

create table class_assignments (
    id integer primary key,
    class_id bigint not null references classes(id) on delete cascade,
    title text not null,
    terms text not null,
    created_at bigint not null
);
create index class_assignments_class on class_assignments(class_id, id);

create table tests (
    id integer primary key,
    class_id bigint references classes(id) on delete cascade,
    lesson_id text,
    position integer not null default 0,
    title text not null,
    type text not null,
    duration_min integer,
    closes_at bigint,
    questions text not null,
    max_score integer not null,
    retired integer not null default 0,
    created_at bigint not null
);
create index tests_class on tests(class_id, id);
create unique index tests_lesson on tests(lesson_id, position);

create table test_openings (
    test_id bigint not null references tests(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    opened_at bigint not null,
    deadline bigint,
    primary key (test_id, user_id)
);

create table test_submissions (
    test_id bigint not null references tests(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    submitted_at bigint not null,
    late integer not null default 0,
    answers text not null,
    graded text not null,
    score integer not null,
    max_score integer not null,
    primary key (test_id, user_id)
);
create index test_submissions_user on test_submissions(user_id);
