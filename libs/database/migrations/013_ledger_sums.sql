-- The posted amounts summed per fiscal year, day and account, kept as vouchers are posted, so that
-- the trial balance, the statements, the overview and VAT read a year's calendar and chart instead
-- of every line. Posted lines never change, so posting is the only write that moves a sum; the
-- trigger adds a voucher's lines in the transaction that posts it, whichever program posts it.
--
-- Keys are the voucher's year and date as stored; `lineCount` tells a day whose lines cancel out
-- from one without lines. `amount` is NULL once a day's sum has gone beyond the range of an
-- amount: readers refuse it then, as they refuse a sum of the lines that does not fit.

CREATE TABLE ledgerDaySum (
    fiscalYearId BLOB NOT NULL,
    date TEXT NOT NULL,
    account INTEGER NOT NULL,
    amount INTEGER,
    lineCount INTEGER NOT NULL,
    PRIMARY KEY (fiscalYearId, date, account)
);

-- Line by line rather than grouped first, so that no partial sum overflows inside SQL's sum().
INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount)
SELECT v.fiscalYearId, v.date, l.account, l.amount, 1
FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
WHERE v.status = 'posted'
ORDER BY v.fiscalYearId, v.date, l.account
ON CONFLICT (fiscalYearId, date, account) DO UPDATE SET
    amount = CASE
        WHEN amount IS NULL THEN NULL
        WHEN amount > 0 AND excluded.amount > 9223372036854775807 - amount THEN NULL
        WHEN amount < 0 AND excluded.amount < -9223372036854775807 - 1 - amount THEN NULL
        ELSE amount + excluded.amount
    END,
    lineCount = lineCount + 1;

CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum
AFTER UPDATE ON voucher
WHEN OLD.status IS NOT 'posted' AND NEW.status = 'posted'
BEGIN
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
END;
