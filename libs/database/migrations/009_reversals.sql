-- An asset may be depreciated again in a year once the first depreciation's voucher has been corrected,
-- and a paid supplier bill may change again once its payment has been corrected.

DROP TRIGGER assetDepreciation_no_update;
DROP TRIGGER assetDepreciation_no_delete;
ALTER TABLE assetDepreciation RENAME TO assetDepreciation_old;

CREATE TABLE assetDepreciation (
    assetId BLOB NOT NULL REFERENCES fixedAsset(id) ON DELETE RESTRICT,
    fiscalYearId BLOB NOT NULL REFERENCES fiscalYear(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL,
    voucherId BLOB NOT NULL REFERENCES voucher(id) ON DELETE RESTRICT,
    PRIMARY KEY (assetId, fiscalYearId, voucherId)
);
CREATE INDEX assetDepreciation_assetId ON assetDepreciation(assetId);

INSERT INTO assetDepreciation SELECT assetId, fiscalYearId, amount, voucherId FROM assetDepreciation_old;
DROP TABLE assetDepreciation_old;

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

DROP TRIGGER supplierBill_paid_is_final;
DROP TRIGGER supplierBill_paid_no_delete;

CREATE TRIGGER supplierBill_paid_is_final
BEFORE UPDATE ON supplierBill
WHEN OLD.paidVoucherId IS NOT NULL
    AND NOT EXISTS (
        SELECT 1 FROM voucher WHERE reversesVoucherId = OLD.paidVoucherId AND status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;

CREATE TRIGGER supplierBill_paid_no_delete
BEFORE DELETE ON supplierBill
WHEN OLD.paidVoucherId IS NOT NULL
    AND NOT EXISTS (
        SELECT 1 FROM voucher WHERE reversesVoucherId = OLD.paidVoucherId AND status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte tas bort.');
END;
