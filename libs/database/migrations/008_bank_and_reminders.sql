-- Imported bank transactions, payment reminders, the interest account and the late-payment templates.

CREATE TABLE bankTransaction (
    id BLOB NOT NULL PRIMARY KEY,
    account INTEGER NOT NULL,
    date TEXT NOT NULL,
    text TEXT NOT NULL,
    amount INTEGER NOT NULL,
    balance INTEGER,
    fingerprint TEXT NOT NULL UNIQUE,
    importedAt DATETIME NOT NULL,
    voucherId BLOB REFERENCES voucher(id) ON DELETE SET NULL,
    isIgnored BOOLEAN NOT NULL DEFAULT 0
);
CREATE INDEX bankTransaction_date ON bankTransaction(date);
CREATE INDEX bankTransaction_voucherId ON bankTransaction(voucherId);

CREATE TABLE invoiceReminder (
    id BLOB NOT NULL PRIMARY KEY,
    invoiceId BLOB NOT NULL REFERENCES invoice(id) ON DELETE RESTRICT,
    date TEXT NOT NULL,
    newDueDate TEXT NOT NULL,
    interestRate INTEGER NOT NULL,
    interest INTEGER NOT NULL,
    fee INTEGER NOT NULL,
    attachmentId BLOB REFERENCES attachment(id) ON DELETE RESTRICT
);
CREATE INDEX invoiceReminder_invoiceId ON invoiceReminder(invoiceId);

-- Adds 8313 to a chart that lacks it; an existing 8313 keeps its name and active flag.
INSERT OR IGNORE INTO account (number, name, isActive) VALUES (8313, 'Ränteintäkter från kortfristiga fordringar', 1);

-- Appended after the highest sort order already stored.
WITH seed(position, name, category, vatRate, lines) AS (VALUES
    (1, 'Dröjsmålsränta från kund', 'sale', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":8313,"isPayment":false,"part":"amount","side":"credit"}]'),
    (2, 'Påminnelseavgift från kund', 'sale', 0, '[{"account":1930,"isPayment":true,"part":"amount","side":"debit"},{"account":3999,"isPayment":false,"part":"amount","side":"credit"}]')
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
