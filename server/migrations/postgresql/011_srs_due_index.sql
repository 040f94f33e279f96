-- The due queue sorts every due card of a user by days since review over stability; an index
-- holding those columns answers it without reading the table.
drop index srs_cards_user_state_due;
create index srs_cards_due_order on srs_cards(user_id, state, due, last_review, stability, vocab_id);
