-- Posting made a day's kept sum NULL once it went beyond the range of an amount, and NULL for
-- good: the trigger of "017_ledger_sums_gate_in_program" kept a NULL sum NULL whatever lines came
-- after, a correction included, and it added a voucher's lines one by one, so lines that
-- together fit could still pass beyond the range on the way. A year holding such a sum could no
-- longer be read.
--
-- Posting now adds each account's net of the voucher at once, and a sum that would leave the range
-- refuses the posting instead (the program refuses such a voucher before, in words of its own). A
-- sum an earlier version left NULL is summed again, exactly, from the day's posted lines: here for
-- every such sum, and by the trigger when a later voucher posts to it. The exact sum is taken in two
-- halves of 32 bits, which no number of lines a file can hold makes overflow; it stays NULL only
-- where the day's lines themselves sum beyond the range, and readers read that year from its lines.

INSERT INTO ledgerSumWrite (isOpen) VALUES (1);

UPDATE ledgerDaySum SET amount = (
    SELECT CASE WHEN high BETWEEN -2147483648 AND 2147483647
                THEN high * 4294967296 + low END
    FROM (SELECT sum(l.amount >> 32) + sum(l.amount & 4294967295) / 4294967296 AS high,
                 sum(l.amount & 4294967295) % 4294967296 AS low
          FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
          WHERE v.fiscalYearId = ledgerDaySum.fiscalYearId AND v.date = ledgerDaySum.date
              AND l.account = ledgerDaySum.account AND v.status = 'posted'))
WHERE amount IS NULL;

DELETE FROM ledgerSumWrite;

DROP TRIGGER voucher_posted_adds_to_ledgerDaySum;

CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum
AFTER UPDATE OF status ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
BEGIN
    INSERT INTO ledgerSumWrite (isOpen) VALUES (1);
    INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount)
    SELECT NEW.fiscalYearId, NEW.date, account, sum(amount), count(*)
    FROM voucherLine WHERE voucherId = NEW.id
    GROUP BY account
    ON CONFLICT (fiscalYearId, date, account) DO UPDATE SET
        amount = CASE
            WHEN amount IS NULL THEN (
                SELECT CASE WHEN high BETWEEN -2147483648 AND 2147483647
                            THEN high * 4294967296 + low END
                FROM (SELECT sum(l.amount >> 32) + sum(l.amount & 4294967295) / 4294967296 AS high,
                             sum(l.amount & 4294967295) % 4294967296 AS low
                      FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
                      WHERE v.fiscalYearId = NEW.fiscalYearId AND v.date = NEW.date
                          AND l.account = excluded.account AND v.status = 'posted'))
            WHEN (amount > 0 AND excluded.amount > 9223372036854775807 - amount)
                OR (amount < 0 AND excluded.amount < -9223372036854775807 - 1 - amount)
            THEN RAISE(ABORT, 'Summan per dag på ett konto blir för stor för bokföringen.')
            ELSE amount + excluded.amount
        END,
        lineCount = lineCount + excluded.lineCount;
    DELETE FROM ledgerSumWrite;
END;

-- Posting now also reads an account's kept sums of the year, to refuse a voucher that would take
-- the account's balance beyond the bound of the books: found here by year and account instead of
-- by reading the year's every day and account, and without the table for the sums and counts that
-- readers per account add up.
CREATE INDEX ledgerDaySum_account ON ledgerDaySum(fiscalYearId, account, amount, lineCount);
