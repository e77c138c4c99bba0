-- Source documents, booking templates and the starter templates.

CREATE TABLE attachment (
    id BLOB NOT NULL PRIMARY KEY,
    sha256 TEXT NOT NULL UNIQUE,
    originalFilename TEXT NOT NULL,
    contentType TEXT NOT NULL,
    byteSize INTEGER NOT NULL,
    importedAt DATETIME NOT NULL,
    voucherId BLOB REFERENCES voucher(id) ON DELETE SET NULL
);
CREATE INDEX attachment_voucherId ON attachment(voucherId);

-- Linking an inbox document to a posted voucher is allowed; after that the document is part of it.
CREATE TRIGGER attachment_posted_no_update
BEFORE UPDATE ON attachment
WHEN (SELECT status FROM voucher WHERE id = OLD.voucherId) = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER attachment_posted_no_delete
BEFORE DELETE ON attachment
WHEN (SELECT status FROM voucher WHERE id = OLD.voucherId) = 'posted'
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte tas bort.');
END;

CREATE TABLE bookingTemplate (
    id BLOB NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    vatRate INTEGER NOT NULL,
    lines TEXT NOT NULL,
    isActive BOOLEAN NOT NULL DEFAULT 1,
    sortOrder INTEGER NOT NULL
);

-- The starter templates keep their catalogue positions 0 to 31. Ids are random version 4 UUIDs
-- as 16 bytes; lines are JSON with sorted keys.
WITH seed(sortOrder, name, category, vatRate, lines) AS (VALUES
    (0, 'Material 25 %', 'purchase', 2500, '[{"account":4310,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (1, 'Varor för vidareförsäljning 25 %', 'purchase', 2500, '[{"account":4010,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (2, 'Förbrukningsmaterial 25 %', 'purchase', 2500, '[{"account":5460,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (3, 'Verktyg och inventarier (under halvt prisbasbelopp) 25 %', 'purchase', 2500, '[{"account":5410,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (4, 'Arbetskläder och skyddsutrustning 25 %', 'purchase', 2500, '[{"account":5480,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (5, 'Kontorsmaterial 25 %', 'purchase', 2500, '[{"account":6110,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (6, 'Programvara och appar 25 %', 'purchase', 2500, '[{"account":5420,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (7, 'Mobiltelefon och abonnemang 25 %', 'purchase', 2500, '[{"account":6212,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (8, 'Drivmedel 25 %', 'purchase', 2500, '[{"account":5611,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (9, 'Reparation och underhåll 25 %', 'purchase', 2500, '[{"account":5500,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (10, 'Reklam och annonsering 25 %', 'purchase', 2500, '[{"account":5910,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (11, 'Redovisningstjänster 25 %', 'purchase', 2500, '[{"account":6530,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (12, 'Resor (tåg, flyg, buss) 6 %', 'purchase', 600, '[{"account":5810,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (13, 'Facklitteratur och tidningar 6 %', 'purchase', 600, '[{"account":6970,"isPayment":false,"part":"amountExcludingVat","side":"debit"},{"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (14, 'Lokalhyra (utan moms)', 'purchase', 0, '[{"account":5010,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (15, 'Försäkring (utan moms)', 'purchase', 0, '[{"account":6310,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (16, 'Bankavgifter (utan moms)', 'purchase', 0, '[{"account":6570,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (17, 'Föreningsavgift, avdragsgill (utan moms)', 'purchase', 0, '[{"account":6981,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (18, 'Underentreprenör bygg, omvänd betalningsskyldighet', 'purchase', 2500, '[{"account":4425,"isPayment":false,"part":"amount","side":"debit"},{"account":2647,"isPayment":false,"part":"vatOnTop","side":"debit"},{"account":2614,"isPayment":false,"part":"vatOnTop","side":"credit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (19, 'Tjänst från EU-land, omvänd betalningsskyldighet 25 %', 'purchase', 2500, '[{"account":4535,"isPayment":false,"part":"amount","side":"debit"},{"account":2645,"isPayment":false,"part":"vatOnTop","side":"debit"},{"account":2614,"isPayment":false,"part":"vatOnTop","side":"credit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (20, 'Försäljning 25 %', 'sale', 2500, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3001,"isPayment":false,"part":"amountExcludingVat","side":"credit"},{"account":2611,"isPayment":false,"part":"vatIncluded","side":"credit"}]'),
    (21, 'Försäljning 12 %', 'sale', 1200, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3002,"isPayment":false,"part":"amountExcludingVat","side":"credit"},{"account":2621,"isPayment":false,"part":"vatIncluded","side":"credit"}]'),
    (22, 'Försäljning 6 %', 'sale', 600, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3003,"isPayment":false,"part":"amountExcludingVat","side":"credit"},{"account":2631,"isPayment":false,"part":"vatIncluded","side":"credit"}]'),
    (23, 'Försäljning momsfri', 'sale', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3004,"isPayment":false,"part":"amount","side":"credit"}]'),
    (24, 'Försäljning byggtjänst, omvänd betalningsskyldighet', 'sale', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3231,"isPayment":false,"part":"amount","side":"credit"}]'),
    (25, 'Tjänst till företag i annat EU-land', 'sale', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3308,"isPayment":false,"part":"amount","side":"credit"}]'),
    (26, 'Eget uttag', 'owner', 0, '[{"account":2013,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (27, 'Egen insättning', 'owner', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":2018,"isPayment":false,"part":"amount","side":"credit"}]'),
    (28, 'Insättning till skattekontot', 'owner', 0, '[{"account":1630,"isPayment":false,"part":"amount","side":"debit"},{"account":1930,"isPayment":true,"part":"amount","side":"credit"}]'),
    (29, 'Debiterad preliminärskatt (privat skatt)', 'owner', 0, '[{"account":2013,"isPayment":false,"part":"amount","side":"debit"},{"account":1630,"isPayment":false,"part":"amount","side":"credit"}]'),
    (30, 'Ränteintäkt på företagskontot', 'other', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":8310,"isPayment":false,"part":"amount","side":"credit"}]'),
    (31, 'Insättning av kontanter på banken', 'other', 0, '[{"account":1930,"isPayment":false,"part":"amount","side":"debit"},{"account":1910,"isPayment":false,"part":"amount","side":"credit"}]')
)
INSERT INTO bookingTemplate (id, name, category, vatRate, lines, isActive, sortOrder)
SELECT CAST(randomblob(6)
        || substr(X'404142434445464748494A4B4C4D4E4F', 1 + abs(random() % 16), 1)
        || randomblob(1)
        || substr(X'808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF', 1 + abs(random() % 64), 1)
        || randomblob(7) AS BLOB),
    name, category, vatRate, lines, 1, sortOrder
FROM seed
ORDER BY sortOrder;
