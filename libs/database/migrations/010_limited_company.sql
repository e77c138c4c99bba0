-- The limited company's registered office and the inputs of its corporate tax.

ALTER TABLE company ADD COLUMN registeredOffice TEXT;

CREATE TABLE yearEndTax (
    fiscalYearId BLOB NOT NULL PRIMARY KEY REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    standardIncome INTEGER NOT NULL,
    deficitBroughtForward INTEGER NOT NULL,
    voucherId BLOB REFERENCES voucher(id) ON DELETE RESTRICT
);
