-- The due queue orders cards by whole days since the last review over stability, a key that
-- moves with the clock, so no index can hold it. Cards are grouped instead into bands of an
-- eighth of an octave of stability (band b holds 2^(b/8) <= stability < 2^((b+1)/8)): a card of
-- band b needs at least key × 2^(b/8) whole days since its review to reach a key, which bounds
-- each band's read by last review. Band -81 holds what is below 2^-10 (negative too) and is
-- read whole; band is null where the key is: no review yet, or stability 0. A trigger keeps it
-- current for every writer.
alter table srs_cards add column band integer;
create function srs_card_band(stability double precision, last_review bigint) returns integer
    language sql immutable as $$
    select case when last_review is null or stability = 0 then null
                when stability < 0.0009765625 then -81
                else least(128, floor(8 * log(2, stability::numeric)))::integer end
$$;
update srs_cards set band = srs_card_band(stability, last_review);
create function srs_cards_set_band() returns trigger language plpgsql as $$
begin
    new.band := srs_card_band(new.stability, new.last_review);
    return new;
end
$$;
create trigger srs_cards_band before insert or update of stability, last_review on srs_cards
    for each row execute function srs_cards_set_band();
create index srs_cards_due_bands on srs_cards(user_id, band, last_review, vocab_id) include (due, stability)
    where state <> 0;
-- Cards without a key come after all others, by due date.
create index srs_cards_due_unranked on srs_cards(user_id, due, vocab_id) where state <> 0 and band is null;
create index srs_cards_new_order on srs_cards(user_id, due, vocab_id) where state = 0;
