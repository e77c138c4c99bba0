-- Customers, invoices and credit notes with their lines, documents and payments, and supplier bills.

ALTER TABLE company ADD COLUMN paymentTermsDays INTEGER NOT NULL DEFAULT 30;
ALTER TABLE company ADD COLUMN firstInvoiceNumber INTEGER NOT NULL DEFAULT 1;

CREATE TABLE customer (
    id BLOB NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    organizationNumber TEXT NOT NULL DEFAULT '',
    vatNumber TEXT NOT NULL DEFAULT '',
    streetAddress TEXT NOT NULL DEFAULT '',
    postalCode TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    country TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    contactPerson TEXT NOT NULL DEFAULT '',
    paymentTermsDays INTEGER,
    isActive BOOLEAN NOT NULL DEFAULT 1
);

-- Invoices and credit notes share one number series.
CREATE TABLE invoice (
    id BLOB NOT NULL PRIMARY KEY,
    number INTEGER UNIQUE,
    status TEXT NOT NULL,
    creditsInvoiceId BLOB REFERENCES invoice(id) ON DELETE RESTRICT,
    customerId BLOB NOT NULL REFERENCES customer(id) ON DELETE RESTRICT,
    buyer TEXT NOT NULL,
    seller TEXT NOT NULL,
    issueDate TEXT NOT NULL,
    deliveryDate TEXT NOT NULL,
    dueDate TEXT NOT NULL,
    yourReference TEXT NOT NULL DEFAULT '',
    ourReference TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    roundsToWholeKronor BOOLEAN NOT NULL,
    createdAt DATETIME NOT NULL,
    issuedAt DATETIME
);
CREATE INDEX invoice_creditsInvoiceId ON invoice(creditsInvoiceId);
CREATE INDEX invoice_customerId ON invoice(customerId);

CREATE TABLE invoiceLine (
    id BLOB NOT NULL PRIMARY KEY,
    invoiceId BLOB NOT NULL REFERENCES invoice(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    description TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    unit TEXT NOT NULL,
    unitPrice INTEGER NOT NULL,
    vatCodeId TEXT NOT NULL REFERENCES vatCode(id) ON DELETE RESTRICT
);
CREATE INDEX invoiceLine_invoiceId ON invoiceLine(invoiceId);

CREATE TABLE invoiceDocument (
    invoiceId BLOB NOT NULL PRIMARY KEY REFERENCES invoice(id) ON DELETE RESTRICT,
    attachmentId BLOB NOT NULL REFERENCES attachment(id) ON DELETE RESTRICT
);

CREATE TABLE invoicePayment (
    id BLOB NOT NULL PRIMARY KEY,
    invoiceId BLOB NOT NULL REFERENCES invoice(id) ON DELETE RESTRICT,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    voucherId BLOB NOT NULL UNIQUE REFERENCES voucher(id) ON DELETE RESTRICT
);
CREATE INDEX invoicePayment_invoiceId ON invoicePayment(invoiceId);

CREATE TABLE supplierBill (
    id BLOB NOT NULL PRIMARY KEY,
    supplier TEXT NOT NULL,
    invoiceNumber TEXT NOT NULL DEFAULT '',
    invoiceDate TEXT NOT NULL,
    dueDate TEXT NOT NULL,
    amount INTEGER NOT NULL,
    paymentDetails TEXT NOT NULL DEFAULT '',
    paymentReference TEXT NOT NULL DEFAULT '',
    attachmentId BLOB UNIQUE REFERENCES attachment(id) ON DELETE SET NULL,
    paidVoucherId BLOB UNIQUE REFERENCES voucher(id) ON DELETE RESTRICT,
    createdAt DATETIME NOT NULL
);
CREATE INDEX supplierBill_dueDate ON supplierBill(dueDate);

-- An invoice is born a draft without a number; once issued it, its lines and its PDF are final.
-- The issue triggers leave issued rows to invoice_issued_no_update, so changing one reports that.
CREATE TRIGGER invoice_insert_as_draft
BEFORE INSERT ON invoice
WHEN NEW.status IS NOT 'draft' OR NEW.number IS NOT NULL
BEGIN
    SELECT RAISE(ABORT, 'En ny faktura måste vara ett utkast.');
END;

CREATE TRIGGER invoice_issued_no_update
BEFORE UPDATE ON invoice
WHEN OLD.status = 'issued'
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras. Kreditera den i stället.');
END;

CREATE TRIGGER invoice_issued_no_delete
BEFORE DELETE ON invoice
WHEN OLD.status = 'issued'
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte tas bort. Kreditera den i stället.');
END;

-- One series for invoices and credit notes across all years, starting at the company's first number.
CREATE TRIGGER invoice_issue_next_number
BEFORE UPDATE ON invoice
WHEN OLD.status IS NOT 'issued' AND NEW.status = 'issued'
    AND (NEW.number IS NULL
        OR NEW.number != COALESCE(
            (SELECT MAX(number) + 1 FROM invoice WHERE status = 'issued'),
            (SELECT firstInvoiceNumber FROM company LIMIT 1)))
BEGIN
    SELECT RAISE(ABORT, 'Fakturanumret måste vara nästa i serien.');
END;

CREATE TRIGGER invoice_issue_has_lines
BEFORE UPDATE ON invoice
WHEN OLD.status IS NOT 'issued' AND NEW.status = 'issued'
    AND NOT EXISTS (SELECT 1 FROM invoiceLine WHERE invoiceId = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'Fakturan har inga rader.');
END;

CREATE TRIGGER invoiceLine_insert_draft_only
BEFORE INSERT ON invoiceLine
WHEN (SELECT status FROM invoice WHERE id = NEW.invoiceId) = 'issued'
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceLine_update_draft_only
BEFORE UPDATE ON invoiceLine
WHEN (SELECT status FROM invoice WHERE id = OLD.invoiceId) = 'issued'
    OR (SELECT status FROM invoice WHERE id = NEW.invoiceId) = 'issued'
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceLine_delete_draft_only
BEFORE DELETE ON invoiceLine
WHEN (SELECT status FROM invoice WHERE id = OLD.invoiceId) = 'issued'
BEGIN
    SELECT RAISE(ABORT, 'En utfärdad faktura kan inte ändras.');
END;

CREATE TRIGGER invoiceDocument_no_update
BEFORE UPDATE ON invoiceDocument
BEGIN
    SELECT RAISE(ABORT, 'Den skickade fakturan kan inte bytas ut.');
END;

CREATE TRIGGER invoiceDocument_no_delete
BEFORE DELETE ON invoiceDocument
BEGIN
    SELECT RAISE(ABORT, 'Den skickade fakturan kan inte tas bort.');
END;

CREATE TRIGGER invoicePayment_no_update
BEFORE UPDATE ON invoicePayment
BEGIN
    SELECT RAISE(ABORT, 'En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen.');
END;

CREATE TRIGGER invoicePayment_no_delete
BEFORE DELETE ON invoicePayment
BEGIN
    SELECT RAISE(ABORT, 'En registrerad betalning kan inte tas bort. Gör en rättelse av verifikationen.');
END;

-- A paid bill is final ("009_reversals" relaxes this once the payment has been corrected).
CREATE TRIGGER supplierBill_paid_is_final
BEFORE UPDATE ON supplierBill
WHEN OLD.paidVoucherId IS NOT NULL
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte ändras.');
END;

CREATE TRIGGER supplierBill_paid_no_delete
BEFORE DELETE ON supplierBill
WHEN OLD.paidVoucherId IS NOT NULL
BEGIN
    SELECT RAISE(ABORT, 'En betald leverantörsfaktura kan inte tas bort.');
END;
