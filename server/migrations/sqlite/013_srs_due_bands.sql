-- The due queue orders cards by whole days since the last review over stability, a key that
-- moves with the clock, so no index can hold it. Cards are grouped instead into bands of an
-- eighth of an octave of stability (band b holds 2^(b/8) <= stability < 2^((b+1)/8)): a card of
-- band b needs at least key × 2^(b/8) whole days since its review to reach a key, which bounds
-- each band's read by last review. Band -81 holds what is below 2^-10 (negative too) and is
-- read whole; band is null where the key is: no review yet, or stability 0. Triggers keep it current for every writer.
alter table srs_cards add column band integer;
update srs_cards set band = case when last_review is null or stability = 0 then null
                                 when stability < 0.0009765625 then -81
                                 else min(128, cast(floor(8 * log2(stability)) as integer)) end;
create trigger srs_cards_band_insert after insert on srs_cards begin
    update srs_cards set band = case when new.last_review is null or new.stability = 0 then null
                                     when new.stability < 0.0009765625 then -81
                                     else min(128, cast(floor(8 * log2(new.stability)) as integer)) end
    where rowid = new.rowid;
end;
create trigger srs_cards_band_update after update of stability, last_review on srs_cards begin
    update srs_cards set band = case when new.last_review is null or new.stability = 0 then null
                                     when new.stability < 0.0009765625 then -81
                                     else min(128, cast(floor(8 * log2(new.stability)) as integer)) end
    where rowid = new.rowid;
end;
-- state is a column too so that SQLite answers from the index alone.
create index srs_cards_due_bands on srs_cards(user_id, band, last_review, vocab_id, due, stability, state)
    where state <> 0;
-- Cards without a key come after all others, by due date.
create index srs_cards_due_unranked on srs_cards(user_id, due, vocab_id) where state <> 0 and band is null;
create index srs_cards_new_order on srs_cards(user_id, due, vocab_id) where state = 0;
