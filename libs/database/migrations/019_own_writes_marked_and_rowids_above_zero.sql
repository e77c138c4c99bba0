-- The insert guards of "018_final_rows_not_replaced_by_rowid" took NEW.rowid of a BEFORE INSERT
-- trigger as -1 whenever SQLite picks the rowid, which SQLite leaves undefined: one row another
-- program put at rowid -1 then refused every insert into its table. Only a rowid the write names
-- itself can collide with a final row, and SQLite's own rowids start at 1; the guards now look
-- only at rowids above 0, whatever SQLite shows for one it has still to pick. Rows at 0 or below
-- are never Varnolt's: the books check names them.
DROP TRIGGER voucher_insert_rowid_keeps_posted;
DROP TRIGGER voucherLine_insert_rowid_keeps_posted;
DROP TRIGGER fiscalYear_insert_rowid_keeps_closed;
DROP TRIGGER openingBalance_insert_rowid_keeps_closed;
DROP TRIGGER auditEvent_insert_rowid_keeps_history;
DROP TRIGGER attachment_insert_rowid_keeps_posted;
DROP TRIGGER invoice_insert_rowid_keeps_issued;
DROP TRIGGER invoiceLine_insert_rowid_keeps_issued;
DROP TRIGGER invoiceDocument_insert_rowid_keeps_sent;
DROP TRIGGER invoicePayment_insert_rowid_keeps_registered;
DROP TRIGGER invoiceReminder_insert_rowid_keeps_sent;
DROP TRIGGER assetDepreciation_insert_rowid_keeps_booked;
DROP TRIGGER supplierBill_insert_rowid_keeps_paid;

CREATE TRIGGER voucher_insert_rowid_keeps_posted
BEFORE INSERT ON voucher
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM voucher t WHERE t.rowid = NEW.rowid AND t.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER voucherLine_insert_rowid_keeps_posted
BEFORE INSERT ON voucherLine
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM voucherLine t JOIN voucher v ON v.id = t.voucherId
                 WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'En bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER fiscalYear_insert_rowid_keeps_closed
BEFORE INSERT ON fiscalYear
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM fiscalYear t WHERE t.rowid = NEW.rowid AND t.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER openingBalance_insert_rowid_keeps_closed
BEFORE INSERT ON openingBalance
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM openingBalance t JOIN fiscalYear y ON y.id = t.fiscalYearId
                 WHERE t.rowid = NEW.rowid AND y.status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER auditEvent_insert_rowid_keeps_history
BEFORE INSERT ON auditEvent
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM auditEvent t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'Behandlingshistoriken kan inte ändras.');
END;

CREATE TRIGGER attachment_insert_rowid_keeps_posted
BEFORE INSERT ON attachment
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM attachment t JOIN voucher v ON v.id = t.voucherId
                 WHERE t.rowid = NEW.rowid AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER invoice_insert_rowid_keeps_issued
BEFORE INSERT ON invoice
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM invoice t WHERE t.rowid = NEW.rowid AND t.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

CREATE TRIGGER invoiceLine_insert_rowid_keeps_issued
BEFORE INSERT ON invoiceLine
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM invoiceLine t JOIN invoice i ON i.id = t.invoiceId
                 WHERE t.rowid = NEW.rowid AND i.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceDocument_insert_rowid_keeps_sent
BEFORE INSERT ON invoiceDocument
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM invoiceDocument t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'Den skickade fakturan kan inte bytas ut.');
END;

CREATE TRIGGER invoicePayment_insert_rowid_keeps_registered
BEFORE INSERT ON invoicePayment
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM invoicePayment t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen.');
END;

CREATE TRIGGER invoiceReminder_insert_rowid_keeps_sent
BEFORE INSERT ON invoiceReminder
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM invoiceReminder t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte ändras.');
END;

CREATE TRIGGER assetDepreciation_insert_rowid_keeps_booked
BEFORE INSERT ON assetDepreciation
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM assetDepreciation t WHERE t.rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'En bokförd avskrivning kan inte ändras.');
END;

CREATE TRIGGER supplierBill_insert_rowid_keeps_paid
BEFORE INSERT ON supplierBill
WHEN NEW.rowid > 0
    AND EXISTS (SELECT 1 FROM supplierBill t
                 WHERE t.rowid = NEW.rowid AND t.paidVoucherId IS NOT NULL
                     AND NOT EXISTS (SELECT 1 FROM voucher
                                     WHERE reversesVoucherId = t.paidVoucherId AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;

-- Every write of a Varnolt program counts itself here, in its own transaction, so that a program
-- that sees the file changed (PRAGMA data_version) while the count stood still knows another
-- program wrote it. `otherSeenAt` is the count of the write that last found such a change, for the
-- Varnolt programs that looked only later. Only Varnolt's connections have the gate's function.
CREATE TABLE ownWriteMark (
    id INTEGER PRIMARY KEY,
    count INTEGER NOT NULL,
    otherSeenAt INTEGER NOT NULL
);

INSERT INTO ownWriteMark (id, count, otherSeenAt) VALUES (1, 0, 0);

CREATE TRIGGER ownWriteMark_insert_by_program
BEFORE INSERT ON ownWriteMark
WHEN varnolt_ledger_sum_gate() IS NOT 1
BEGIN
    SELECT RAISE(ABORT, 'Varnolts räkning av sina skrivningar förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ownWriteMark_update_by_program
BEFORE UPDATE ON ownWriteMark
WHEN varnolt_ledger_sum_gate() IS NOT 1
BEGIN
    SELECT RAISE(ABORT, 'Varnolts räkning av sina skrivningar förs av programmet och kan inte ändras direkt.');
END;

CREATE TRIGGER ownWriteMark_no_delete
BEFORE DELETE ON ownWriteMark
BEGIN
    SELECT RAISE(ABORT, 'Varnolts räkning av sina skrivningar förs av programmet och kan inte ändras direkt.');
END;
