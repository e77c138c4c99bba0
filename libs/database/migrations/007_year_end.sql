-- Fixed assets and their depreciations, year-end accruals and the fixed-asset templates.

CREATE TABLE fixedAsset (
    id BLOB NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    account INTEGER NOT NULL REFERENCES account(number) ON DELETE RESTRICT,
    acquisitionDate TEXT NOT NULL,
    cost INTEGER NOT NULL,
    usefulLifeYears INTEGER NOT NULL,
    disposedDate TEXT,
    note TEXT NOT NULL DEFAULT ''
);

CREATE TABLE assetDepreciation (
    assetId BLOB NOT NULL REFERENCES fixedAsset(id) ON DELETE RESTRICT,
    fiscalYearId BLOB NOT NULL REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL,
    voucherId BLOB NOT NULL REFERENCES voucher(id) ON DELETE RESTRICT,
    PRIMARY KEY (assetId, fiscalYearId)
);

CREATE TABLE yearEndAccrual (
    voucherId BLOB NOT NULL PRIMARY KEY REFERENCES voucher(id) ON DELETE RESTRICT,
    fiscalYearId BLOB NOT NULL REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    kind TEXT NOT NULL,
    reversalVoucherId BLOB REFERENCES voucher(id) ON DELETE RESTRICT
);
CREATE INDEX yearEndAccrual_fiscalYearId ON yearEndAccrual(fiscalYearId);

-- A booked depreciation is permanent.
CREATE TRIGGER assetDepreciation_no_update
BEFORE UPDATE ON assetDepreciation
BEGIN
    SELECT RAISE(ABORT, 'En bokförd avskrivning kan inte ändras.');
END;

CREATE TRIGGER assetDepreciation_no_delete
BEFORE DELETE ON assetDepreciation
BEGIN
    SELECT RAISE(ABORT, 'En bokförd avskrivning kan inte tas bort.');
END;

-- Appended after the highest sort order already stored.
WITH seed(position, name, category, vatRate, lines) AS (VALUES
    (1, 'Inventarie som skrivs av (över halvt prisbasbelopp) 25 %', 'purchase', 2500, '[{"account":1220,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (2, 'Dator som skrivs av (över halvt prisbasbelopp) 25 %', 'purchase', 2500, '[{"account":1224,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]')
),
highest(sortOrder) AS (SELECT COALESCE(MAX(sortOrder), 0) FROM bookingTemplate)
INSERT INTO bookingTemplate (id, name, category, vatRate, lines, isActive, sortOrder)
SELECT CAST(randomblob(6)
        || substr(X'404142434445464748494A4B4C4D4E4F', 1 + abs(random() % 16), 1)
        || randomblob(1)
        || substr(X'808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF', 1 + abs(random() % 64), 1)
        || randomblob(7) AS BLOB),
    seed.name, seed.category, seed.vatRate, seed.lines, 1, highest.sortOrder + seed.position
FROM seed, highest
ORDER BY seed.position;
