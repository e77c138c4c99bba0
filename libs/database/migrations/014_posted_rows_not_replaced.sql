-- A REPLACE (INSERT OR REPLACE, UPDATE OR REPLACE) deletes the row it collides with without firing
-- its delete triggers, so a draft written over a posted voucher's key, or a line over a posted
-- line's id, would take the posted row away and leave the kept sums behind the lines. A write
-- that collides with a posted row is refused before the collision, whatever its conflict clause.
-- Without REPLACE such a write failed on the key anyway; it now fails with the ledger's own words.

CREATE TRIGGER voucher_insert_keeps_posted
BEFORE INSERT ON voucher
WHEN EXISTS (SELECT 1 FROM voucher WHERE id = NEW.id AND status = 'posted')
    OR EXISTS (SELECT 1 FROM voucher
               WHERE reversesVoucherId = NEW.reversesVoucherId AND status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

-- The row being written is no posted one (voucher_posted_no_update), so any posted row with its
-- new keys is another. Posting takes the series' next number, which voucher_post_next_number
-- checks.
CREATE TRIGGER voucher_update_keeps_posted
BEFORE UPDATE ON voucher
WHEN OLD.status IS NOT 'posted'
    AND (EXISTS (SELECT 1 FROM voucher WHERE id = NEW.id AND status = 'posted')
        OR EXISTS (SELECT 1 FROM voucher
                   WHERE reversesVoucherId = NEW.reversesVoucherId AND status = 'posted')
        OR (NEW.status IS NOT 'posted' AND EXISTS (SELECT 1 FROM voucher
                   WHERE fiscalYearId = NEW.fiscalYearId AND series = NEW.series
                       AND number = NEW.number AND status = 'posted')))
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_insert_keeps_posted
BEFORE INSERT ON voucherLine
WHEN EXISTS (SELECT 1 FROM voucherLine l JOIN voucher v ON v.id = l.voucherId
             WHERE l.id = NEW.id AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_update_keeps_posted
BEFORE UPDATE ON voucherLine
WHEN NEW.id IS NOT OLD.id
    AND EXISTS (SELECT 1 FROM voucherLine l JOIN voucher v ON v.id = l.voucherId
                WHERE l.id = NEW.id AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;
