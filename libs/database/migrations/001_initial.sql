-- The ledger: company, fiscal years, chart of accounts, opening balances, vouchers and the audit log.

CREATE TABLE company (
    id BLOB NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    organizationNumber TEXT NOT NULL,
    legalForm TEXT NOT NULL,
    accountingMethod TEXT NOT NULL,
    streetAddress TEXT NOT NULL DEFAULT '',
    postalCode TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    vatNumber TEXT,
    vatPeriod TEXT NOT NULL,
    hasFTax BOOLEAN NOT NULL,
    bankgiro TEXT NOT NULL DEFAULT '',
    plusgiro TEXT NOT NULL DEFAULT '',
    iban TEXT NOT NULL DEFAULT '',
    bic TEXT NOT NULL DEFAULT ''
);

CREATE TABLE fiscalYear (
    id BLOB NOT NULL PRIMARY KEY,
    start TEXT NOT NULL UNIQUE,
    "end" TEXT NOT NULL,
    status TEXT NOT NULL
);

CREATE TABLE account (
    number INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    isActive BOOLEAN NOT NULL DEFAULT 1
);

CREATE TABLE openingBalance (
    fiscalYearId BLOB NOT NULL REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    account INTEGER NOT NULL REFERENCES account(number) ON DELETE RESTRICT,
    amount INTEGER NOT NULL,
    PRIMARY KEY (fiscalYearId, account)
);

CREATE TABLE voucher (
    id BLOB NOT NULL PRIMARY KEY,
    fiscalYearId BLOB NOT NULL REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    series TEXT NOT NULL,
    number INTEGER,
    date TEXT NOT NULL,
    text TEXT NOT NULL,
    counterparty TEXT NOT NULL,
    status TEXT NOT NULL,
    createdAt DATETIME NOT NULL,
    postedAt DATETIME,
    reversesVoucherId BLOB UNIQUE REFERENCES voucher(id) ON DELETE RESTRICT,
    UNIQUE (fiscalYearId, series, number)
);
CREATE INDEX voucher_fiscalYearId ON voucher(fiscalYearId);
CREATE INDEX voucher_date ON voucher(date);

CREATE TABLE voucherLine (
    id BLOB NOT NULL PRIMARY KEY,
    voucherId BLOB NOT NULL REFERENCES voucher(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    account INTEGER NOT NULL REFERENCES account(number) ON DELETE RESTRICT,
    amount INTEGER NOT NULL,
    note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX voucherLine_voucherId ON voucherLine(voucherId);
CREATE INDEX voucherLine_account ON voucherLine(account);

CREATE TABLE auditEvent (
    id BLOB NOT NULL PRIMARY KEY,
    timestamp DATETIME NOT NULL,
    kind TEXT NOT NULL,
    summary TEXT NOT NULL,
    entityId TEXT,
    appVersion TEXT NOT NULL
);
CREATE INDEX auditEvent_timestamp ON auditEvent(timestamp);
