-- What "014_posted_rows_not_replaced" and "015_final_rows_not_replaced" did for a REPLACE that
-- collides with a final row's key, for one that collides with its rowid: an INSERT OR REPLACE that
-- names the rowid of a final row, or an UPDATE OR REPLACE that moves another row onto it, deletes
-- the final row without its delete triggers (foreign keys on or off). Such a write is refused
-- before the collision, with the words the table's update triggers use. A row whose every update
-- is refused already (the history, a sent PDF, a payment, a depreciation) cannot be moved, so only
-- an insert onto those is new; a sent reminder may still get its letter, so moving one is watched.
-- A BEFORE INSERT trigger sees NEW.rowid as -1 when the write leaves the rowid to SQLite.

CREATE TRIGGER voucher_insert_rowid_keeps_posted
BEFORE INSERT ON voucher
WHEN EXISTS (SELECT 1 FROM voucher t WHERE t.rowid = NEW.rowid AND t.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucher_update_rowid_keeps_posted
BEFORE UPDATE ON voucher
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM voucher t WHERE t.rowid = NEW.rowid AND t.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_insert_rowid_keeps_posted
BEFORE INSERT ON voucherLine
WHEN EXISTS (SELECT 1 FROM voucherLine t JOIN voucher v ON v.id = t.voucherId
             WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_update_rowid_keeps_posted
BEFORE UPDATE ON voucherLine
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM voucherLine t JOIN voucher v ON v.id = t.voucherId
                 WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER fiscalYear_insert_rowid_keeps_closed
BEFORE INSERT ON fiscalYear
WHEN EXISTS (SELECT 1 FROM fiscalYear t WHERE t.rowid = NEW.rowid AND t.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER fiscalYear_update_rowid_keeps_closed
BEFORE UPDATE ON fiscalYear
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM fiscalYear t WHERE t.rowid = NEW.rowid AND t.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER openingBalance_insert_rowid_keeps_closed
BEFORE INSERT ON openingBalance
WHEN EXISTS (SELECT 1 FROM openingBalance t JOIN fiscalYear y ON y.id = t.fiscalYearId
             WHERE t.rowid = NEW.rowid AND y.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER openingBalance_update_rowid_keeps_closed
BEFORE UPDATE ON openingBalance
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM openingBalance t JOIN fiscalYear y ON y.id = t.fiscalYearId
                 WHERE t.rowid = NEW.rowid AND y.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER auditEvent_insert_rowid_keeps_history
BEFORE INSERT ON auditEvent
WHEN EXISTS (SELECT 1 FROM auditEvent t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'Behandlingshistoriken kan inte ändras.');
END;

CREATE TRIGGER attachment_insert_rowid_keeps_posted
BEFORE INSERT ON attachment
WHEN EXISTS (SELECT 1 FROM attachment t JOIN voucher v ON v.id = t.voucherId
             WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER attachment_update_rowid_keeps_posted
BEFORE UPDATE ON attachment
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM attachment t JOIN voucher v ON v.id = t.voucherId
                 WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER invoice_insert_rowid_keeps_issued
BEFORE INSERT ON invoice
WHEN EXISTS (SELECT 1 FROM invoice t WHERE t.rowid = NEW.rowid AND t.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

CREATE TRIGGER invoice_update_rowid_keeps_issued
BEFORE UPDATE ON invoice
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM invoice t WHERE t.rowid = NEW.rowid AND t.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

CREATE TRIGGER invoiceLine_insert_rowid_keeps_issued
BEFORE INSERT ON invoiceLine
WHEN EXISTS (SELECT 1 FROM invoiceLine t JOIN invoice i ON i.id = t.invoiceId
             WHERE t.rowid = NEW.rowid AND i.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceLine_update_rowid_keeps_issued
BEFORE UPDATE ON invoiceLine
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM invoiceLine t JOIN invoice i ON i.id = t.invoiceId
                 WHERE t.rowid = NEW.rowid AND i.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceDocument_insert_rowid_keeps_sent
BEFORE INSERT ON invoiceDocument
WHEN EXISTS (SELECT 1 FROM invoiceDocument t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'Den skickade fakturan kan inte bytas ut.');
END;

CREATE TRIGGER invoicePayment_insert_rowid_keeps_registered
BEFORE INSERT ON invoicePayment
WHEN EXISTS (SELECT 1 FROM invoicePayment t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen.');
END;

CREATE TRIGGER invoiceReminder_insert_rowid_keeps_sent
BEFORE INSERT ON invoiceReminder
WHEN EXISTS (SELECT 1 FROM invoiceReminder t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte ändras.');
END;

CREATE TRIGGER invoiceReminder_update_rowid_keeps_sent
BEFORE UPDATE ON invoiceReminder
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM invoiceReminder t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte ändras.');
END;

CREATE TRIGGER assetDepreciation_insert_rowid_keeps_booked
BEFORE INSERT ON assetDepreciation
WHEN EXISTS (SELECT 1 FROM assetDepreciation t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En bokförd avskrivning kan inte ändras.');
END;

CREATE TRIGGER supplierBill_insert_rowid_keeps_paid
BEFORE INSERT ON supplierBill
WHEN EXISTS (SELECT 1 FROM supplierBill t
             WHERE t.rowid = NEW.rowid AND t.paidVoucherId IS NOT NULL
                 AND NOT EXISTS (SELECT 1 FROM voucher
                                 WHERE reversesVoucherId = t.paidVoucherId AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;

CREATE TRIGGER supplierBill_update_rowid_keeps_paid
BEFORE UPDATE ON supplierBill
WHEN NEW.rowid IS NOT OLD.rowid
    AND EXISTS (SELECT 1 FROM supplierBill t
                 WHERE t.rowid = NEW.rowid AND t.paidVoucherId IS NOT NULL
                     AND NOT EXISTS (SELECT 1 FROM voucher
                                     WHERE reversesVoucherId = t.paidVoucherId AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;
