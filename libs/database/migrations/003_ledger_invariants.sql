-- The ledger's invariants, checked again on every write whatever path it takes.

-- A voucher is born a draft without a number; once posted it never changes. The other update
-- triggers leave posted rows to voucher_posted_no_update, so changing one always reports that.
CREATE TRIGGER voucher_insert_as_draft
BEFORE INSERT ON voucher
WHEN NEW.status IS NOT 'draft' OR NEW.number IS NOT NULL
BEGIN
    SELECT RAISE(ABORT, 'En ny verifikation måste vara ett utkast.');
END;

CREATE TRIGGER voucher_posted_no_update
BEFORE UPDATE ON voucher
WHEN OLD.status = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucher_posted_no_delete
BEFORE DELETE ON voucher
WHEN OLD.status = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte tas bort.');
END;

CREATE TRIGGER voucher_draft_has_no_number
BEFORE UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'draft' AND NEW.number IS NOT NULL
BEGIN
    SELECT RAISE(ABORT, 'Ett utkast har inget verifikationsnummer.');
END;

-- Posting: at least two lines, none of them zero, summing to zero.
CREATE TRIGGER voucher_post_balanced
BEFORE UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
    AND ((SELECT COUNT(*) FROM voucherLine WHERE voucherId = NEW.id) < 2
        OR (SELECT SUM(amount) FROM voucherLine WHERE voucherId = NEW.id) != 0
        OR EXISTS (SELECT 1 FROM voucherLine WHERE voucherId = NEW.id AND amount = 0))
BEGIN
    SELECT RAISE(ABORT, 'Verifikationen balanserar inte.');
END;

CREATE TRIGGER voucher_post_in_open_year
BEFORE UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
    AND NOT EXISTS (
        SELECT 1 FROM fiscalYear
        WHERE id = NEW.fiscalYearId AND status = 'open' AND NEW.date BETWEEN start AND "end")
BEGIN
    SELECT RAISE(ABORT, 'Datumet ligger inte i ett öppet räkenskapsår.');
END;

-- Numbers run without gaps per fiscal year and series; the row being posted still reads as a draft.
CREATE TRIGGER voucher_post_next_number
BEFORE UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
    AND (NEW.number IS NULL
        OR NEW.number != (
            SELECT COALESCE(MAX(number), 0) + 1 FROM voucher
            WHERE fiscalYearId = NEW.fiscalYearId AND series = NEW.series AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'Verifikationsnumret måste vara nästa lediga i serien.');
END;

CREATE TRIGGER voucherLine_insert_draft_only
BEFORE INSERT ON voucherLine
WHEN (SELECT status FROM voucher WHERE id = NEW.voucherId) = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_update_draft_only
BEFORE UPDATE ON voucherLine
WHEN (SELECT status FROM voucher WHERE id = OLD.voucherId) = 'posted'
    OR (SELECT status FROM voucher WHERE id = NEW.voucherId) = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_delete_draft_only
BEFORE DELETE ON voucherLine
WHEN (SELECT status FROM voucher WHERE id = OLD.voucherId) = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

-- A closed fiscal year and its opening balances are final.
CREATE TRIGGER fiscalYear_closed_is_final
BEFORE UPDATE ON fiscalYear
WHEN OLD.status = 'closed'
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER openingBalance_insert_open_year
BEFORE INSERT ON openingBalance
WHEN (SELECT status FROM fiscalYear WHERE id = NEW.fiscalYearId) = 'closed'
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

-- Moving a balance into a closed year changes that year too.
CREATE TRIGGER openingBalance_update_open_year
BEFORE UPDATE ON openingBalance
WHEN (SELECT status FROM fiscalYear WHERE id = OLD.fiscalYearId) = 'closed'
    OR (SELECT status FROM fiscalYear WHERE id = NEW.fiscalYearId) = 'closed'
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER openingBalance_delete_open_year
BEFORE DELETE ON openingBalance
WHEN (SELECT status FROM fiscalYear WHERE id = OLD.fiscalYearId) = 'closed'
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

-- The processing history is append-only.
CREATE TRIGGER auditEvent_no_update
BEFORE UPDATE ON auditEvent
BEGIN
    SELECT RAISE(ABORT, 'Behandlingshistoriken kan inte ändras.');
END;

CREATE TRIGGER auditEvent_no_delete
BEFORE DELETE ON auditEvent
BEGIN
    SELECT RAISE(ABORT, 'Behandlingshistoriken kan inte ändras.');
END;
