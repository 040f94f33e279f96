-- Self-study courses: chapters and lessons (their quizzes are tests), enrolments, lessons done,
-- discussion, ratings and certificates. Progress is keyed by lesson id, so an updated course
-- file keeps every learner's progress.
create table courses (
    id text primary key,
    owner_id bigint references users(id) on delete set null,
    title text not null,
    subtitle text not null default '',
    level text not null,
    duration_text text not null default '',
    description text not null default '',
    outcomes text not null,
    digest text not null,
    updated_at bigint not null
);

create table course_chapters (
    course_id text not null references courses(id) on delete cascade,
    position integer not null,
    title text not null,
    unlock_after_days integer not null default 0,
    primary key (course_id, position)
);

create table course_lessons (
    id text primary key,
    course_id text not null references courses(id) on delete cascade,
    chapter integer not null,
    position integer not null,
    title text not null,
    type text not null,
    body text not null default '',
    url text not null default '',
    script text,
    terms text
);
create index course_lessons_order on course_lessons(course_id, chapter, position);

create table course_enrolments (
    course_id text not null references courses(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    enrolled_at bigint not null,
    primary key (course_id, user_id)
);
create index course_enrolments_user on course_enrolments(user_id);

create table lesson_progress (
    user_id bigint not null references users(id) on delete cascade,
    lesson_id text not null,
    done_at bigint not null,
    primary key (user_id, lesson_id)
);

create table lesson_comments (
    id integer primary key,
    lesson_id text not null,
    user_id bigint not null references users(id) on delete cascade,
    body text not null,
    created_at bigint not null
);
create index lesson_comments_lesson on lesson_comments(lesson_id, created_at, id);

create table course_ratings (
    course_id text not null references courses(id) on delete cascade,
    user_id bigint not null references users(id) on delete cascade,
    stars integer not null,
    created_at bigint not null,
    primary key (course_id, user_id)
);

create table certificates (
    id integer primary key,
    code text not null unique,
    user_id bigint not null references users(id) on delete cascade,
    course_id text not null,
    course_title text not null,
    student_name text not null,
    grade integer,
    issued_at bigint not null,
    unique (user_id, course_id)
);
