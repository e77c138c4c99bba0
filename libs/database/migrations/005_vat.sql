-- VAT codes with the starter catalogue, settled periods, declared returns and the VAT-payment templates.

CREATE TABLE vatCode (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    direction TEXT NOT NULL,
    rate INTEGER NOT NULL,
    baseAccount INTEGER,
    baseBox INTEGER,
    outputVatAccount INTEGER,
    outputVatBox INTEGER,
    inputVatAccount INTEGER,
    invoiceText TEXT NOT NULL DEFAULT '',
    validFrom TEXT,
    validTo TEXT,
    isActive BOOLEAN NOT NULL DEFAULT 1,
    sortOrder INTEGER NOT NULL
);

INSERT INTO vatCode (id, name, direction, rate, baseAccount, baseBox, outputVatAccount, outputVatBox,
    inputVatAccount, invoiceText, validFrom, validTo, isActive, sortOrder) VALUES
    ('MP1', 'Försäljning 25 %', 'sale', 2500, 3001, 5, 2611, 10, NULL, '', NULL, NULL, 1, 0),
    ('MP2', 'Försäljning 12 %', 'sale', 1200, 3002, 5, 2621, 11, NULL, '', NULL, NULL, 1, 1),
    ('MP3', 'Försäljning 6 %', 'sale', 600, 3003, 5, 2631, 12, NULL, '', NULL, NULL, 1, 2),
    ('MPL', 'Försäljning livsmedel 6 % (tillfälligt sänkt)', 'sale', 600, 3003, 5, 2631, 12, NULL, '', '2026-04-01', '2027-12-31', 0, 3),
    ('MF', 'Momsfri försäljning', 'sale', 0, 3004, 42, NULL, NULL, NULL, 'Momsfri försäljning', NULL, NULL, 1, 4),
    ('UTT', 'Eget uttag 25 %', 'sale', 2500, 3401, 6, 2612, 10, NULL, '', NULL, NULL, 0, 5),
    ('OBS', 'Byggtjänst, omvänd betalningsskyldighet', 'sale', 0, 3231, 41, NULL, NULL, NULL, 'Omvänd betalningsskyldighet', NULL, NULL, 1, 6),
    ('EUT', 'Tjänst till företag i annat EU-land', 'sale', 0, 3308, 39, NULL, NULL, NULL, 'Omvänd betalningsskyldighet (Reverse charge, artikel 196 i direktiv 2006/112/EG)', NULL, NULL, 0, 7),
    ('EUV', 'Varor till företag i annat EU-land', 'sale', 0, 3108, 35, NULL, NULL, NULL, 'Unionsintern leverans, artikel 138 i direktiv 2006/112/EG', NULL, NULL, 0, 8),
    ('EXV', 'Export av varor utanför EU', 'sale', 0, 3105, 36, NULL, NULL, NULL, 'Export, momsfri', NULL, NULL, 0, 9),
    ('EXT', 'Tjänst till land utanför EU', 'sale', 0, 3305, 40, NULL, NULL, NULL, 'Tjänsten är omsatt utanför Sverige', NULL, NULL, 0, 10),
    ('IP1', 'Inköp 25 %', 'purchase', 2500, NULL, NULL, NULL, NULL, 2641, '', NULL, NULL, 1, 11),
    ('IP2', 'Inköp 12 %', 'purchase', 1200, NULL, NULL, NULL, NULL, 2641, '', NULL, NULL, 1, 12),
    ('IP3', 'Inköp 6 %', 'purchase', 600, NULL, NULL, NULL, NULL, 2641, '', NULL, NULL, 1, 13),
    ('IOBS', 'Inköp byggtjänst, omvänd betalningsskyldighet 25 %', 'purchase', 2500, 4425, 24, 2614, 30, 2647, '', NULL, NULL, 1, 14),
    ('IVS', 'Inköp varor i Sverige, omvänd betalningsskyldighet 25 %', 'purchase', 2500, 4415, 23, 2614, 30, 2647, '', NULL, NULL, 0, 15),
    ('IEUT', 'Inköp tjänst från EU-land 25 %', 'purchase', 2500, 4535, 21, 2614, 30, 2645, '', NULL, NULL, 1, 16),
    ('IEUV', 'Inköp varor från EU-land 25 %', 'purchase', 2500, 4515, 20, 2614, 30, 2645, '', NULL, NULL, 0, 17),
    ('IUT', 'Inköp tjänst från land utanför EU 25 %', 'purchase', 2500, 4531, 22, 2614, 30, 2645, '', NULL, NULL, 0, 18),
    ('IMP', 'Import av varor 25 %', 'purchase', 2500, 4545, 50, 2615, 60, 2645, '', NULL, NULL, 0, 19);

CREATE TABLE vatSettlement (
    voucherId BLOB NOT NULL PRIMARY KEY REFERENCES voucher(id) ON DELETE RESTRICT,
    start TEXT NOT NULL,
    "end" TEXT NOT NULL
);

CREATE TABLE vatReturn (
    id BLOB NOT NULL PRIMARY KEY,
    start TEXT NOT NULL UNIQUE,
    "end" TEXT NOT NULL,
    declaredBoxes TEXT NOT NULL,
    declaredAt DATETIME NOT NULL
);

-- Appended after the highest sort order already stored.
WITH seed(position, name, category, vatRate, lines) AS (VALUES
    (1, 'Moms att betala dras på skattekontot', 'owner', 0, '[{"account":2650,"isPayment":false,"part":"amount","side":"debit"},{"account":1630,"isPayment":false,"part":"amount","side":"credit"}]'),
    (2, 'Moms att få tillbaka sätts in på skattekontot', 'owner', 0, '[{"account":1630,"isPayment":false,"part":"amount","side":"debit"},{"account":2650,"isPayment":false,"part":"amount","side":"credit"}]')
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
