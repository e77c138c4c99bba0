-- What "014_posted_rows_not_replaced" did for vouchers and their lines, for every other row the
-- ledger keeps final: a closed fiscal year, the history, a posted voucher's documents, an issued
-- invoice or credit note and its lines, its sent PDF, payments, reminders, depreciations and paid
-- supplier bills. A REPLACE deletes the row it collides with without firing its delete triggers
-- (foreign keys on or off), so a write that would collide with a final row is refused before the
-- collision, whatever its conflict clause, with the words the table's update triggers use. A
-- closed year's opening balances need nothing new: their key holds the year, whose status the
-- insert and update triggers of "003_ledger_invariants" already read.

CREATE TRIGGER fiscalYear_insert_keeps_closed
BEFORE INSERT ON fiscalYear
WHEN EXISTS (SELECT 1 FROM fiscalYear
             WHERE (id = NEW.id OR start = NEW.start) AND status = 'closed')
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

-- Deleting a closed year would take its place in the years' order and leave its vouchers and
-- balances without it (refused by their foreign keys only while those are on).
CREATE TRIGGER fiscalYear_closed_no_delete
BEFORE DELETE ON fiscalYear
WHEN OLD.status = 'closed'
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte tas bort.');
END;

-- A closed row itself is refused by fiscalYear_closed_is_final; any closed row matched is another.
CREATE TRIGGER fiscalYear_update_keeps_closed
BEFORE UPDATE ON fiscalYear
WHEN EXISTS (SELECT 1 FROM fiscalYear
             WHERE (id = NEW.id OR start = NEW.start) AND status = 'closed' AND id IS NOT OLD.id)
BEGIN
    SELECT RAISE(ABORT, 'Ett stängt räkenskapsår kan inte ändras.');
END;

CREATE TRIGGER auditEvent_insert_keeps_history
BEFORE INSERT ON auditEvent
WHEN EXISTS (SELECT 1 FROM auditEvent WHERE id = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'Behandlingshistoriken kan inte ändras.');
END;

CREATE TRIGGER attachment_insert_keeps_posted
BEFORE INSERT ON attachment
WHEN EXISTS (SELECT 1 FROM attachment a JOIN voucher v ON v.id = a.voucherId
             WHERE (a.id = NEW.id OR a.sha256 = NEW.sha256) AND v.status = 'posted')
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

CREATE TRIGGER attachment_update_keeps_posted
BEFORE UPDATE ON attachment
WHEN EXISTS (SELECT 1 FROM attachment a JOIN voucher v ON v.id = a.voucherId
             WHERE (a.id = NEW.id OR a.sha256 = NEW.sha256) AND v.status = 'posted'
                 AND a.id IS NOT OLD.id)
BEGIN
    SELECT RAISE(ABORT, 'Underlag till en bokförd verifikation kan inte ändras.');
END;

-- A new invoice is a draft without a number (invoice_insert_as_draft), so only its id can collide.
CREATE TRIGGER invoice_insert_keeps_issued
BEFORE INSERT ON invoice
WHEN EXISTS (SELECT 1 FROM invoice WHERE id = NEW.id AND status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

-- The row being written is no issued one (invoice_issued_no_update), so any issued row with its
-- new keys is another. Issuing takes the series' next number, which invoice_issue_next_number
-- checks.
CREATE TRIGGER invoice_update_keeps_issued
BEFORE UPDATE ON invoice
WHEN OLD.status IS NOT 'issued'
    AND (EXISTS (SELECT 1 FROM invoice WHERE id = NEW.id AND status = 'issued')
        OR (NEW.status IS NOT 'issued'
            AND EXISTS (SELECT 1 FROM invoice WHERE number = NEW.number AND status = 'issued')))
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

CREATE TRIGGER invoiceLine_insert_keeps_issued
BEFORE INSERT ON invoiceLine
WHEN EXISTS (SELECT 1 FROM invoiceLine l JOIN invoice i ON i.id = l.invoiceId
             WHERE l.id = NEW.id AND i.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceLine_update_keeps_issued
BEFORE UPDATE ON invoiceLine
WHEN NEW.id IS NOT OLD.id
    AND EXISTS (SELECT 1 FROM invoiceLine l JOIN invoice i ON i.id = l.invoiceId
                WHERE l.id = NEW.id AND i.status = 'issued')
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceDocument_insert_keeps_sent
BEFORE INSERT ON invoiceDocument
WHEN EXISTS (SELECT 1 FROM invoiceDocument WHERE invoiceId = NEW.invoiceId)
BEGIN
    SELECT RAISE(ABORT, 'Den skickade fakturan kan inte bytas ut.');
END;

CREATE TRIGGER invoicePayment_insert_keeps_registered
BEFORE INSERT ON invoicePayment
WHEN EXISTS (SELECT 1 FROM invoicePayment WHERE id = NEW.id OR voucherId = NEW.voucherId)
BEGIN
    SELECT RAISE(ABORT, 'En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen.');
END;

-- A reminder is sent once: it only gets its letter afterwards, once.
CREATE TRIGGER invoiceReminder_insert_keeps_sent
BEFORE INSERT ON invoiceReminder
WHEN EXISTS (SELECT 1 FROM invoiceReminder WHERE id = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte ändras.');
END;

CREATE TRIGGER invoiceReminder_no_update
BEFORE UPDATE ON invoiceReminder
WHEN NEW.id IS NOT OLD.id OR NEW.invoiceId IS NOT OLD.invoiceId OR NEW.date IS NOT OLD.date
    OR NEW.newDueDate IS NOT OLD.newDueDate OR NEW.interestRate IS NOT OLD.interestRate
    OR NEW.interest IS NOT OLD.interest OR NEW.fee IS NOT OLD.fee
    OR (OLD.attachmentId IS NOT NULL AND NEW.attachmentId IS NOT OLD.attachmentId)
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte ändras.');
END;

CREATE TRIGGER invoiceReminder_no_delete
BEFORE DELETE ON invoiceReminder
BEGIN
    SELECT RAISE(ABORT, 'En skickad påminnelse kan inte tas bort.');
END;

CREATE TRIGGER assetDepreciation_insert_keeps_booked
BEFORE INSERT ON assetDepreciation
WHEN EXISTS (SELECT 1 FROM assetDepreciation
             WHERE assetId = NEW.assetId AND fiscalYearId = NEW.fiscalYearId
                 AND voucherId = NEW.voucherId)
BEGIN
    SELECT RAISE(ABORT, 'En bokförd avskrivning kan inte ändras.');
END;

-- Paid as supplierBill_paid_is_final reads it: a payment not reversed by a posted voucher.
CREATE TRIGGER supplierBill_insert_keeps_paid
BEFORE INSERT ON supplierBill
WHEN EXISTS (SELECT 1 FROM supplierBill b
             WHERE (b.id = NEW.id OR b.attachmentId = NEW.attachmentId
                     OR b.paidVoucherId = NEW.paidVoucherId)
                 AND b.paidVoucherId IS NOT NULL
                 AND NOT EXISTS (SELECT 1 FROM voucher
                                 WHERE reversesVoucherId = b.paidVoucherId AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;

CREATE TRIGGER supplierBill_update_keeps_paid
BEFORE UPDATE ON supplierBill
WHEN EXISTS (SELECT 1 FROM supplierBill b
             WHERE (b.id = NEW.id OR b.attachmentId = NEW.attachmentId
                     OR b.paidVoucherId = NEW.paidVoucherId)
                 AND b.id IS NOT OLD.id AND b.paidVoucherId IS NOT NULL
                 AND NOT EXISTS (SELECT 1 FROM voucher
                                 WHERE reversesVoucherId = b.paidVoucherId AND status = 'posted'))
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;
