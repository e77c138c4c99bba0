-- The kept sums serve the lines: only posting (and a rebuild from the lines by the program) may
-- write them. SQL has no caller identity, so the writers open a gate first: they put a row into
-- ledgerSumWrite, write the sums and take it out again in the same statement or transaction. A
-- write while the gate is shut is refused; one left open by another program is found by the check
-- that compares the sums with the lines after a company is opened.

CREATE TABLE ledgerSumWrite (
    isOpen INTEGER NOT NULL
);

CREATE TRIGGER ledgerDaySum_insert_by_posting
BEFORE INSERT ON ledgerDaySum
WHEN NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ledgerDaySum_update_by_posting
BEFORE UPDATE ON ledgerDaySum
WHEN NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ledgerDaySum_delete_by_posting
BEFORE DELETE ON ledgerDaySum
WHEN NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

-- As "013_ledger_sums" made it, inside the gate.
DROP TRIGGER voucher_posted_adds_to_ledgerDaySum;

CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum
AFTER UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
BEGIN
    INSERT INTO ledgerSumWrite (isOpen) VALUES (1);
    INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount)
    SELECT NEW.fiscalYearId, NEW.date, account, amount, 1
    FROM voucherLine WHERE voucherId = NEW.id
    ON CONFLICT (fiscalYearId, date, account) DO UPDATE SET
        amount = CASE
            WHEN amount IS NULL THEN NULL
            WHEN amount > 0 AND excluded.amount > 9223372036854775807 - amount THEN NULL
            WHEN amount < 0 AND excluded.amount < -9223372036854775807 - 1 - amount THEN NULL
            ELSE amount + excluded.amount
        END,
        lineCount = lineCount + 1;
    DELETE FROM ledgerSumWrite;
END;
