-- The wordbook's list (newest first, every column) is read on every start: an index holding
-- the columns it shows answers it without a seek into the table for each word.
drop index vocab_items_user_created;
create index vocab_items_list on vocab_items(user_id, created_at, id, term, ipa, meaning_vi, source_sentence,
                                             examples, source_type);
