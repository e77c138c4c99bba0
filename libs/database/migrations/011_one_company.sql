-- A company database holds one company: the row that the set-up writes.
CREATE TRIGGER company_only_one
BEFORE INSERT ON company
WHEN EXISTS (SELECT 1 FROM company)
BEGIN
    SELECT RAISE(ABORT, 'Databasen har redan ett företag. Lägg till ett nytt företag i stället.');
END;
