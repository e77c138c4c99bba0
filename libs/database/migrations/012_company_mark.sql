-- Marks the file as a Varnolt company database ("VNLT"), so that a database of another program
-- placed where a company's file belongs is recognised and left alone instead of being migrated.
PRAGMA application_id = 1447971924;
