-- The gate of "016_ledger_sums_kept_by_posting" is an ordinary table, so any program could open
-- it with plain SQL and write the sums. The triggers now also call varnolt_ledger_sum_gate(), an
-- SQL function that only Varnolt's own connections register: in any other program a statement
-- that would write the sums fails to prepare ("no such function"), posting included, since the
-- posting trigger writes them. Reading the file needs no function.

DROP TRIGGER ledgerDaySum_insert_by_posting;
DROP TRIGGER ledgerDaySum_update_by_posting;
DROP TRIGGER ledgerDaySum_delete_by_posting;

CREATE TRIGGER ledgerDaySum_insert_by_posting
BEFORE INSERT ON ledgerDaySum
WHEN varnolt_ledger_sum_gate() IS NOT 1 OR NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ledgerDaySum_update_by_posting
BEFORE UPDATE ON ledgerDaySum
WHEN varnolt_ledger_sum_gate() IS NOT 1 OR NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ledgerDaySum_delete_by_posting
BEFORE DELETE ON ledgerDaySum
WHEN varnolt_ledger_sum_gate() IS NOT 1 OR NOT EXISTS (SELECT 1 FROM ledgerSumWrite)
BEGIN
    SELECT RAISE(ABORT, 'Summorna per dag och konto förs av programmet och kan inte ändras direkt.');
END;

-- Only a write of the status can post, so only such a write needs the function: another program
-- may still change a draft's other columns as before.
DROP TRIGGER voucher_posted_adds_to_ledgerDaySum;

CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum
AFTER UPDATE OF status ON voucher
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
