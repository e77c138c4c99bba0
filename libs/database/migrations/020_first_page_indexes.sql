-- The first page of a long list reads about a page. The year's corrections are few: found in an
-- index of their own instead of by reading every voucher. The journal lists the posted vouchers in
-- the order they were posted, (series, number) within one instant: read in that order from an
-- index instead of reading and sorting the posting time of every voucher of the year.
CREATE INDEX voucher_corrections ON voucher(fiscalYearId) WHERE reversesVoucherId IS NOT NULL;
CREATE INDEX voucher_postingOrder ON voucher(fiscalYearId, postedAt, series, number)
    WHERE status = 'posted';
