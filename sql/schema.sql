-- The register of the people the institution serves, the release date of the newest version of
-- the program, the save marks and the history of changes. Column order matters: the program
-- addresses the register's columns by their position in "select *".
--
-- One script for MySQL 5.5 to 8.x and MariaDB 10.x, loaded by their command line client
-- (mysql DATABASE < sql/schema.sql, or mariadb). Run again, it adds what is missing and keeps every
-- row; it only puts the history's triggers in anew. Only forms that all of these servers read
-- alike are used (the list, with the manuals' pages: docs/portable-sql.md); what only a newer
-- server has stands in a version-conditional comment, /*!50604 ... */, which MySQL 5.6.4 and later
-- and every MariaDB 10 run and older servers skip.

-- The same reading of this file whatever the administrator's session mode (ANSI_QUOTES or
-- NO_BACKSLASH_ESCAPES would change what its texts say), and the triggers keep the mode they are
-- made under: a strict one, so that a value that does not fit its column is an error, never cut.
SET @kalvet_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION';

-- The collation of the tables' texts: that of the register's names where the register exists
-- already, so that the history's names and values compare with the register's (two collations of
-- one character set cannot be compared); for a new register utf8mb4_unicode_520_ci (a newer
-- Unicode collation: MySQL 5.6 and later, MariaDB 10), on MySQL 5.5 utf8mb4_unicode_ci. A name
-- that is not a plain collation name is never put into a statement.
SET @kalvet_collation = 'utf8mb4_unicode_ci';
/*!50604 SET @kalvet_collation = 'utf8mb4_unicode_520_ci' */;
SET @kalvet_collation = COALESCE(
  (SELECT COLLATION_NAME FROM information_schema.COLUMNS
   WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'spisok' AND COLUMN_NAME = 'FIO'
     AND COLLATION_NAME REGEXP '^[a-z0-9]+_[a-z0-9_]+$'),
  @kalvet_collation);
-- A collation's name begins with its character set's.
SET @kalvet_text_options = CONCAT(' ENGINE=InnoDB DEFAULT CHARSET=', SUBSTRING_INDEX(@kalvet_collation, '_', 1),
                                  ' COLLATE=', @kalvet_collation);

-- The tables whose texts take that collation are made by a statement composed here (PREPARE takes
-- CREATE TABLE on every version).
SET @kalvet_statement = CONCAT('CREATE TABLE IF NOT EXISTS spisok (
  PR_KEY               BIGINT NOT NULL AUTO_INCREMENT,
  FIO                  VARCHAR(70),
  POL                  VARCHAR(10),
  DAY_R                INT,
  MONTH_R              INT,
  YEAR_R               INT,
  PLACE_R              VARCHAR(100),
  DAY_IN               INT,
  MONTH_IN             INT,
  YEAR_IN              INT,
  DEESPOSOBNOST_BEFORE VARCHAR(10),
  DOGOVOR_N            VARCHAR(40),
  PASPORT              VARCHAR(40),
  PASPORT_KEM          VARCHAR(128),
  PASPORT_KOGDA        DATE,
  SNILS                VARCHAR(40),
  LGOTY                VARCHAR(40),
  INVALIDNOST          VARCHAR(10),
  DEESPOSOBNOST_NOW    VARCHAR(10),
  PLACE_BEFORE         VARCHAR(100),
  JIL_BYT_USL          VARCHAR(80),
  SEMEJNOE             VARCHAR(40),
  RODSTVENNIKI         VARCHAR(256),
  KOMM_RODST           VARCHAR(10),
  DETI                 VARCHAR(100),
  KOMM_DETI            VARCHAR(10),
  SOBSTVENNOST         VARCHAR(10),
  SOB_DOLYA            VARCHAR(40),
  SOB_SOSTOYAN         VARCHAR(60),
  SOB_DATE_LAST        VARCHAR(20),
  OBRAZOVANIE          VARCHAR(40),
  OBR_DOC              VARCHAR(60),
  SOC_PAKET            VARCHAR(40),
  FILIAL               VARCHAR(10),
  OTDEL                VARCHAR(10),
  DETI_BEZ_POPECH      VARCHAR(10),
  RESH_SUD_SIROTA      VARCHAR(100),
  PODNADZOR            VARCHAR(20),
  PRIKAZ_IN            VARCHAR(100),
  RESH_SUD             VARCHAR(100),
  RES_SUD_DATE         DATE,
  DATE_MONTH_OUT       VARCHAR(20),
  YEAR_OUT             VARCHAR(11),
  PRICHINA_OUT         VARCHAR(40),
  PRIMARY KEY (PR_KEY),
  KEY spisok_fio (FIO),
  KEY spisok_filial_fio (FILIAL, FIO)
)', @kalvet_text_options);
PREPARE kalvet_statement FROM @kalvet_statement;
EXECUTE kalvet_statement;
DEALLOCATE PREPARE kalvet_statement;

CREATE TABLE IF NOT EXISTS kalvet_lasupdate (
  DATA DATETIME NULL
) ENGINE=InnoDB;

-- One row per save that wrote, written in the save's own transaction: when the answer to its
-- COMMIT is lost, the program looks for its token to tell whether the save was committed. The
-- program's next save writes its own mark in the last one's place; rows older than a day are never
-- needed again and may be deleted at any time.
CREATE TABLE IF NOT EXISTS kalvet_saves (
  token    CHAR(32) CHARACTER SET ascii NOT NULL,
  saved_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (token)
) ENGINE=InnoDB;

-- How many of the history's three triggers (below) the register has: the operators' accounts may
-- not see triggers themselves, this view (running with the rights of whoever loads this file)
-- tells them. The program says so when the history's tables exist without all their triggers, as
-- when this file stopped half-way (the administrator's account lacked the right to make triggers)
-- or a trigger was dropped by hand: changes are then not recorded. Made before the history's
-- tables, so that whenever they exist, it does.
SET @kalvet_statement = CONCAT('CREATE OR REPLACE SQL SECURITY DEFINER VIEW kalvet_triggers AS
  SELECT COUNT(*) AS triggers FROM information_schema.TRIGGERS
  WHERE TRIGGER_SCHEMA = ', QUOTE(DATABASE()), ' AND EVENT_OBJECT_TABLE = ''spisok''
    AND TRIGGER_NAME IN (''kalvet_history_insert'', ''kalvet_history_update'', ''kalvet_history_delete'')');
PREPARE kalvet_statement FROM @kalvet_statement;
EXECUTE kalvet_statement;
DEALLOCATE PREPARE kalvet_statement;

-- The history of the register: one entry per row that a statement added, changed or deleted,
-- written by the triggers below in that statement's own transaction, whoever sent it (this
-- program, the mysql or mariadb command line, another program). A save that is rolled back leaves
-- no entry. The database account is the one the server verified (USER(): the account's name and
-- the address it connected from); the operating-system user, the computer and the program's
-- version are what the program says of itself at connect (@kalvet_os_user, @kalvet_computer,
-- @kalvet_version), empty for other clients. changed_utc is the server's time in UTC, to the
-- microsecond where the server keeps fractions of seconds (MySQL 5.6.4 and later, MariaDB), to the
-- second on MySQL 5.5. kind "restored" marks a row added back from a deleted one, whose key
-- restored_from names.
SET @kalvet_statement = CONCAT('CREATE TABLE IF NOT EXISTS kalvet_history (
  id              BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  changed_utc     DATETIME/*!50604 (6)*/ NOT NULL,
  db_user         VARCHAR(384) NOT NULL,
  os_user         VARCHAR(128),
  computer        VARCHAR(128),
  program_version VARCHAR(32),
  row_key         BIGINT NOT NULL,
  kind            ENUM(''added'', ''changed'', ''deleted'', ''restored'') NOT NULL,
  restored_from   BIGINT,
  fio             VARCHAR(70),
  PRIMARY KEY (id),
  KEY kalvet_history_row (row_key, changed_utc),
  KEY kalvet_history_kind (kind, changed_utc),
  KEY kalvet_history_restored (restored_from)
)', @kalvet_text_options);
PREPARE kalvet_statement FROM @kalvet_statement;
EXECUTE kalvet_statement;
DEALLOCATE PREPARE kalvet_statement;

-- The values of an entry, one row per column: for a changed row each column that changed (a text
-- that changed only in case or in trailing blanks counts), for an added or a deleted row every
-- column. Values are in the server's text form (dates as yyyy-mm-dd); NULL is NULL. Deleting an
-- entry deletes its values.
SET @kalvet_statement = CONCAT('CREATE TABLE IF NOT EXISTS kalvet_history_values (
  entry_id    BIGINT UNSIGNED NOT NULL,
  column_name VARCHAR(64) CHARACTER SET ascii NOT NULL,
  old_value   TEXT,
  new_value   TEXT,
  PRIMARY KEY (entry_id, column_name),
  CONSTRAINT kalvet_history_values_entry FOREIGN KEY (entry_id) REFERENCES kalvet_history (id) ON DELETE CASCADE
)', @kalvet_text_options);
PREPARE kalvet_statement FROM @kalvet_statement;
EXECUTE kalvet_statement;
DEALLOCATE PREPARE kalvet_statement;

-- The triggers run with the rights of the account that created them (whoever loads this file):
-- that account must keep the right to insert into both history tables, and must not be dropped.
-- The program's account needs only SELECT on them, and may not change them. Each is dropped and
-- made anew (CREATE TRIGGER IF NOT EXISTS only came with MySQL 8.0.29), which also brings a
-- trigger made by an earlier version of this file up to date; between the two a change of the
-- register would go unrecorded, so load this file while no one saves. The time is written to the
-- microsecond where the server keeps it, to the second on MySQL 5.5.
DELIMITER //

DROP TRIGGER IF EXISTS kalvet_history_insert//
CREATE TRIGGER kalvet_history_insert AFTER INSERT ON spisok FOR EACH ROW
BEGIN
  DECLARE entry BIGINT UNSIGNED;
  INSERT INTO kalvet_history (changed_utc, db_user, os_user, computer, program_version, row_key, kind,
                              restored_from, fio)
  VALUES (UTC_TIMESTAMP(/*!50604 6*/), USER(), LEFT(@kalvet_os_user, 128), LEFT(@kalvet_computer, 128),
          LEFT(@kalvet_version, 32), NEW.PR_KEY,
          IF(@kalvet_restored_from IS NULL, 'added', 'restored'), @kalvet_restored_from, NEW.FIO);
  SET entry = LAST_INSERT_ID();
  INSERT INTO kalvet_history_values (entry_id, column_name, old_value, new_value) VALUES
    (entry, 'FIO', NULL, NEW.FIO),
    (entry, 'POL', NULL, NEW.POL),
    (entry, 'DAY_R', NULL, NEW.DAY_R),
    (entry, 'MONTH_R', NULL, NEW.MONTH_R),
    (entry, 'YEAR_R', NULL, NEW.YEAR_R),
    (entry, 'PLACE_R', NULL, NEW.PLACE_R),
    (entry, 'DAY_IN', NULL, NEW.DAY_IN),
    (entry, 'MONTH_IN', NULL, NEW.MONTH_IN),
    (entry, 'YEAR_IN', NULL, NEW.YEAR_IN),
    (entry, 'DEESPOSOBNOST_BEFORE', NULL, NEW.DEESPOSOBNOST_BEFORE),
    (entry, 'DOGOVOR_N', NULL, NEW.DOGOVOR_N),
    (entry, 'PASPORT', NULL, NEW.PASPORT),
    (entry, 'PASPORT_KEM', NULL, NEW.PASPORT_KEM),
    (entry, 'PASPORT_KOGDA', NULL, NEW.PASPORT_KOGDA),
    (entry, 'SNILS', NULL, NEW.SNILS),
    (entry, 'LGOTY', NULL, NEW.LGOTY),
    (entry, 'INVALIDNOST', NULL, NEW.INVALIDNOST),
    (entry, 'DEESPOSOBNOST_NOW', NULL, NEW.DEESPOSOBNOST_NOW),
    (entry, 'PLACE_BEFORE', NULL, NEW.PLACE_BEFORE),
    (entry, 'JIL_BYT_USL', NULL, NEW.JIL_BYT_USL),
    (entry, 'SEMEJNOE', NULL, NEW.SEMEJNOE),
    (entry, 'RODSTVENNIKI', NULL, NEW.RODSTVENNIKI),
    (entry, 'KOMM_RODST', NULL, NEW.KOMM_RODST),
    (entry, 'DETI', NULL, NEW.DETI),
    (entry, 'KOMM_DETI', NULL, NEW.KOMM_DETI),
    (entry, 'SOBSTVENNOST', NULL, NEW.SOBSTVENNOST),
    (entry, 'SOB_DOLYA', NULL, NEW.SOB_DOLYA),
    (entry, 'SOB_SOSTOYAN', NULL, NEW.SOB_SOSTOYAN),
    (entry, 'SOB_DATE_LAST', NULL, NEW.SOB_DATE_LAST),
    (entry, 'OBRAZOVANIE', NULL, NEW.OBRAZOVANIE),
    (entry, 'OBR_DOC', NULL, NEW.OBR_DOC),
    (entry, 'SOC_PAKET', NULL, NEW.SOC_PAKET),
    (entry, 'FILIAL', NULL, NEW.FILIAL),
    (entry, 'OTDEL', NULL, NEW.OTDEL),
    (entry, 'DETI_BEZ_POPECH', NULL, NEW.DETI_BEZ_POPECH),
    (entry, 'RESH_SUD_SIROTA', NULL, NEW.RESH_SUD_SIROTA),
    (entry, 'PODNADZOR', NULL, NEW.PODNADZOR),
    (entry, 'PRIKAZ_IN', NULL, NEW.PRIKAZ_IN),
    (entry, 'RESH_SUD', NULL, NEW.RESH_SUD),
    (entry, 'RES_SUD_DATE', NULL, NEW.RES_SUD_DATE),
    (entry, 'DATE_MONTH_OUT', NULL, NEW.DATE_MONTH_OUT),
    (entry, 'YEAR_OUT', NULL, NEW.YEAR_OUT),
    (entry, 'PRICHINA_OUT', NULL, NEW.PRICHINA_OUT);
END//

DROP TRIGGER IF EXISTS kalvet_history_update//
CREATE TRIGGER kalvet_history_update AFTER UPDATE ON spisok FOR EACH ROW
BEGIN
  DECLARE entry BIGINT UNSIGNED;
  -- One bit per column that changed (its position from the key's 0 on): each column compared once,
  -- texts byte for byte (as binary strings), so that a change of case or of trailing blanks
  -- counts. The values are written by groups of seven columns: a group with no change costs one
  -- test, not seven (each statement of a trigger is prepared anew for every row, so the tests are
  -- counted).
  DECLARE changed BIGINT UNSIGNED DEFAULT
      (NOT (OLD.PR_KEY <=> NEW.PR_KEY)) << 0
    | (NOT (CAST(OLD.FIO AS BINARY) <=> CAST(NEW.FIO AS BINARY))) << 1
    | (NOT (CAST(OLD.POL AS BINARY) <=> CAST(NEW.POL AS BINARY))) << 2
    | (NOT (OLD.DAY_R <=> NEW.DAY_R)) << 3
    | (NOT (OLD.MONTH_R <=> NEW.MONTH_R)) << 4
    | (NOT (OLD.YEAR_R <=> NEW.YEAR_R)) << 5
    | (NOT (CAST(OLD.PLACE_R AS BINARY) <=> CAST(NEW.PLACE_R AS BINARY))) << 6
    | (NOT (OLD.DAY_IN <=> NEW.DAY_IN)) << 7
    | (NOT (OLD.MONTH_IN <=> NEW.MONTH_IN)) << 8
    | (NOT (OLD.YEAR_IN <=> NEW.YEAR_IN)) << 9
    | (NOT (CAST(OLD.DEESPOSOBNOST_BEFORE AS BINARY) <=> CAST(NEW.DEESPOSOBNOST_BEFORE AS BINARY))) << 10
    | (NOT (CAST(OLD.DOGOVOR_N AS BINARY) <=> CAST(NEW.DOGOVOR_N AS BINARY))) << 11
    | (NOT (CAST(OLD.PASPORT AS BINARY) <=> CAST(NEW.PASPORT AS BINARY))) << 12
    | (NOT (CAST(OLD.PASPORT_KEM AS BINARY) <=> CAST(NEW.PASPORT_KEM AS BINARY))) << 13
    | (NOT (OLD.PASPORT_KOGDA <=> NEW.PASPORT_KOGDA)) << 14
    | (NOT (CAST(OLD.SNILS AS BINARY) <=> CAST(NEW.SNILS AS BINARY))) << 15
    | (NOT (CAST(OLD.LGOTY AS BINARY) <=> CAST(NEW.LGOTY AS BINARY))) << 16
    | (NOT (CAST(OLD.INVALIDNOST AS BINARY) <=> CAST(NEW.INVALIDNOST AS BINARY))) << 17
    | (NOT (CAST(OLD.DEESPOSOBNOST_NOW AS BINARY) <=> CAST(NEW.DEESPOSOBNOST_NOW AS BINARY))) << 18
    | (NOT (CAST(OLD.PLACE_BEFORE AS BINARY) <=> CAST(NEW.PLACE_BEFORE AS BINARY))) << 19
    | (NOT (CAST(OLD.JIL_BYT_USL AS BINARY) <=> CAST(NEW.JIL_BYT_USL AS BINARY))) << 20
    | (NOT (CAST(OLD.SEMEJNOE AS BINARY) <=> CAST(NEW.SEMEJNOE AS BINARY))) << 21
    | (NOT (CAST(OLD.RODSTVENNIKI AS BINARY) <=> CAST(NEW.RODSTVENNIKI AS BINARY))) << 22
    | (NOT (CAST(OLD.KOMM_RODST AS BINARY) <=> CAST(NEW.KOMM_RODST AS BINARY))) << 23
    | (NOT (CAST(OLD.DETI AS BINARY) <=> CAST(NEW.DETI AS BINARY))) << 24
    | (NOT (CAST(OLD.KOMM_DETI AS BINARY) <=> CAST(NEW.KOMM_DETI AS BINARY))) << 25
    | (NOT (CAST(OLD.SOBSTVENNOST AS BINARY) <=> CAST(NEW.SOBSTVENNOST AS BINARY))) << 26
    | (NOT (CAST(OLD.SOB_DOLYA AS BINARY) <=> CAST(NEW.SOB_DOLYA AS BINARY))) << 27
    | (NOT (CAST(OLD.SOB_SOSTOYAN AS BINARY) <=> CAST(NEW.SOB_SOSTOYAN AS BINARY))) << 28
    | (NOT (CAST(OLD.SOB_DATE_LAST AS BINARY) <=> CAST(NEW.SOB_DATE_LAST AS BINARY))) << 29
    | (NOT (CAST(OLD.OBRAZOVANIE AS BINARY) <=> CAST(NEW.OBRAZOVANIE AS BINARY))) << 30
    | (NOT (CAST(OLD.OBR_DOC AS BINARY) <=> CAST(NEW.OBR_DOC AS BINARY))) << 31
    | (NOT (CAST(OLD.SOC_PAKET AS BINARY) <=> CAST(NEW.SOC_PAKET AS BINARY))) << 32
    | (NOT (CAST(OLD.FILIAL AS BINARY) <=> CAST(NEW.FILIAL AS BINARY))) << 33
    | (NOT (CAST(OLD.OTDEL AS BINARY) <=> CAST(NEW.OTDEL AS BINARY))) << 34
    | (NOT (CAST(OLD.DETI_BEZ_POPECH AS BINARY) <=> CAST(NEW.DETI_BEZ_POPECH AS BINARY))) << 35
    | (NOT (CAST(OLD.RESH_SUD_SIROTA AS BINARY) <=> CAST(NEW.RESH_SUD_SIROTA AS BINARY))) << 36
    | (NOT (CAST(OLD.PODNADZOR AS BINARY) <=> CAST(NEW.PODNADZOR AS BINARY))) << 37
    | (NOT (CAST(OLD.PRIKAZ_IN AS BINARY) <=> CAST(NEW.PRIKAZ_IN AS BINARY))) << 38
    | (NOT (CAST(OLD.RESH_SUD AS BINARY) <=> CAST(NEW.RESH_SUD AS BINARY))) << 39
    | (NOT (OLD.RES_SUD_DATE <=> NEW.RES_SUD_DATE)) << 40
    | (NOT (CAST(OLD.DATE_MONTH_OUT AS BINARY) <=> CAST(NEW.DATE_MONTH_OUT AS BINARY))) << 41
    | (NOT (CAST(OLD.YEAR_OUT AS BINARY) <=> CAST(NEW.YEAR_OUT AS BINARY))) << 42
    | (NOT (CAST(OLD.PRICHINA_OUT AS BINARY) <=> CAST(NEW.PRICHINA_OUT AS BINARY))) << 43;
  IF changed <> 0 THEN
    INSERT INTO kalvet_history (changed_utc, db_user, os_user, computer, program_version, row_key, kind,
                                restored_from, fio)
    VALUES (UTC_TIMESTAMP(/*!50604 6*/), USER(), LEFT(@kalvet_os_user, 128), LEFT(@kalvet_computer, 128),
            LEFT(@kalvet_version, 32), NEW.PR_KEY,
            'changed', NULL, NEW.FIO);
    SET entry = LAST_INSERT_ID();
    IF changed & 127 THEN -- PR_KEY to PLACE_R
      IF changed & 1 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PR_KEY', OLD.PR_KEY, NEW.PR_KEY);
      END IF;
      IF changed & 2 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'FIO', OLD.FIO, NEW.FIO);
      END IF;
      IF changed & 4 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'POL', OLD.POL, NEW.POL);
      END IF;
      IF changed & 8 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DAY_R', OLD.DAY_R, NEW.DAY_R);
      END IF;
      IF changed & 16 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'MONTH_R', OLD.MONTH_R, NEW.MONTH_R);
      END IF;
      IF changed & 32 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'YEAR_R', OLD.YEAR_R, NEW.YEAR_R);
      END IF;
      IF changed & 64 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PLACE_R', OLD.PLACE_R, NEW.PLACE_R);
      END IF;
    END IF;
    IF changed & 16256 THEN -- DAY_IN to PASPORT_KEM
      IF changed & 128 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DAY_IN', OLD.DAY_IN, NEW.DAY_IN);
      END IF;
      IF changed & 256 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'MONTH_IN', OLD.MONTH_IN, NEW.MONTH_IN);
      END IF;
      IF changed & 512 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'YEAR_IN', OLD.YEAR_IN, NEW.YEAR_IN);
      END IF;
      IF changed & 1024 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DEESPOSOBNOST_BEFORE', OLD.DEESPOSOBNOST_BEFORE, NEW.DEESPOSOBNOST_BEFORE);
      END IF;
      IF changed & 2048 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DOGOVOR_N', OLD.DOGOVOR_N, NEW.DOGOVOR_N);
      END IF;
      IF changed & 4096 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PASPORT', OLD.PASPORT, NEW.PASPORT);
      END IF;
      IF changed & 8192 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PASPORT_KEM', OLD.PASPORT_KEM, NEW.PASPORT_KEM);
      END IF;
    END IF;
    IF changed & 2080768 THEN -- PASPORT_KOGDA to JIL_BYT_USL
      IF changed & 16384 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PASPORT_KOGDA', OLD.PASPORT_KOGDA, NEW.PASPORT_KOGDA);
      END IF;
      IF changed & 32768 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SNILS', OLD.SNILS, NEW.SNILS);
      END IF;
      IF changed & 65536 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'LGOTY', OLD.LGOTY, NEW.LGOTY);
      END IF;
      IF changed & 131072 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'INVALIDNOST', OLD.INVALIDNOST, NEW.INVALIDNOST);
      END IF;
      IF changed & 262144 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DEESPOSOBNOST_NOW', OLD.DEESPOSOBNOST_NOW, NEW.DEESPOSOBNOST_NOW);
      END IF;
      IF changed & 524288 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PLACE_BEFORE', OLD.PLACE_BEFORE, NEW.PLACE_BEFORE);
      END IF;
      IF changed & 1048576 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'JIL_BYT_USL', OLD.JIL_BYT_USL, NEW.JIL_BYT_USL);
      END IF;
    END IF;
    IF changed & 266338304 THEN -- SEMEJNOE to SOB_DOLYA
      IF changed & 2097152 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SEMEJNOE', OLD.SEMEJNOE, NEW.SEMEJNOE);
      END IF;
      IF changed & 4194304 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'RODSTVENNIKI', OLD.RODSTVENNIKI, NEW.RODSTVENNIKI);
      END IF;
      IF changed & 8388608 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'KOMM_RODST', OLD.KOMM_RODST, NEW.KOMM_RODST);
      END IF;
      IF changed & 16777216 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DETI', OLD.DETI, NEW.DETI);
      END IF;
      IF changed & 33554432 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'KOMM_DETI', OLD.KOMM_DETI, NEW.KOMM_DETI);
      END IF;
      IF changed & 67108864 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SOBSTVENNOST', OLD.SOBSTVENNOST, NEW.SOBSTVENNOST);
      END IF;
      IF changed & 134217728 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SOB_DOLYA', OLD.SOB_DOLYA, NEW.SOB_DOLYA);
      END IF;
    END IF;
    IF changed & 34091302912 THEN -- SOB_SOSTOYAN to OTDEL
      IF changed & 268435456 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SOB_SOSTOYAN', OLD.SOB_SOSTOYAN, NEW.SOB_SOSTOYAN);
      END IF;
      IF changed & 536870912 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SOB_DATE_LAST', OLD.SOB_DATE_LAST, NEW.SOB_DATE_LAST);
      END IF;
      IF changed & 1073741824 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'OBRAZOVANIE', OLD.OBRAZOVANIE, NEW.OBRAZOVANIE);
      END IF;
      IF changed & 2147483648 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'OBR_DOC', OLD.OBR_DOC, NEW.OBR_DOC);
      END IF;
      IF changed & 4294967296 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'SOC_PAKET', OLD.SOC_PAKET, NEW.SOC_PAKET);
      END IF;
      IF changed & 8589934592 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'FILIAL', OLD.FILIAL, NEW.FILIAL);
      END IF;
      IF changed & 17179869184 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'OTDEL', OLD.OTDEL, NEW.OTDEL);
      END IF;
    END IF;
    IF changed & 4363686772736 THEN -- DETI_BEZ_POPECH to DATE_MONTH_OUT
      IF changed & 34359738368 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DETI_BEZ_POPECH', OLD.DETI_BEZ_POPECH, NEW.DETI_BEZ_POPECH);
      END IF;
      IF changed & 68719476736 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'RESH_SUD_SIROTA', OLD.RESH_SUD_SIROTA, NEW.RESH_SUD_SIROTA);
      END IF;
      IF changed & 137438953472 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PODNADZOR', OLD.PODNADZOR, NEW.PODNADZOR);
      END IF;
      IF changed & 274877906944 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PRIKAZ_IN', OLD.PRIKAZ_IN, NEW.PRIKAZ_IN);
      END IF;
      IF changed & 549755813888 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'RESH_SUD', OLD.RESH_SUD, NEW.RESH_SUD);
      END IF;
      IF changed & 1099511627776 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'RES_SUD_DATE', OLD.RES_SUD_DATE, NEW.RES_SUD_DATE);
      END IF;
      IF changed & 2199023255552 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'DATE_MONTH_OUT', OLD.DATE_MONTH_OUT, NEW.DATE_MONTH_OUT);
      END IF;
    END IF;
    IF changed & 13194139533312 THEN -- YEAR_OUT to PRICHINA_OUT
      IF changed & 4398046511104 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'YEAR_OUT', OLD.YEAR_OUT, NEW.YEAR_OUT);
      END IF;
      IF changed & 8796093022208 THEN
        INSERT INTO kalvet_history_values VALUES (entry, 'PRICHINA_OUT', OLD.PRICHINA_OUT, NEW.PRICHINA_OUT);
      END IF;
    END IF;
  END IF;
END//

DROP TRIGGER IF EXISTS kalvet_history_delete//
CREATE TRIGGER kalvet_history_delete AFTER DELETE ON spisok FOR EACH ROW
BEGIN
  DECLARE entry BIGINT UNSIGNED;
  INSERT INTO kalvet_history (changed_utc, db_user, os_user, computer, program_version, row_key, kind,
                              restored_from, fio)
  VALUES (UTC_TIMESTAMP(/*!50604 6*/), USER(), LEFT(@kalvet_os_user, 128), LEFT(@kalvet_computer, 128),
          LEFT(@kalvet_version, 32), OLD.PR_KEY,
          'deleted', NULL, OLD.FIO);
  SET entry = LAST_INSERT_ID();
  INSERT INTO kalvet_history_values (entry_id, column_name, old_value, new_value) VALUES
    (entry, 'FIO', OLD.FIO, NULL),
    (entry, 'POL', OLD.POL, NULL),
    (entry, 'DAY_R', OLD.DAY_R, NULL),
    (entry, 'MONTH_R', OLD.MONTH_R, NULL),
    (entry, 'YEAR_R', OLD.YEAR_R, NULL),
    (entry, 'PLACE_R', OLD.PLACE_R, NULL),
    (entry, 'DAY_IN', OLD.DAY_IN, NULL),
    (entry, 'MONTH_IN', OLD.MONTH_IN, NULL),
    (entry, 'YEAR_IN', OLD.YEAR_IN, NULL),
    (entry, 'DEESPOSOBNOST_BEFORE', OLD.DEESPOSOBNOST_BEFORE, NULL),
    (entry, 'DOGOVOR_N', OLD.DOGOVOR_N, NULL),
    (entry, 'PASPORT', OLD.PASPORT, NULL),
    (entry, 'PASPORT_KEM', OLD.PASPORT_KEM, NULL),
    (entry, 'PASPORT_KOGDA', OLD.PASPORT_KOGDA, NULL),
    (entry, 'SNILS', OLD.SNILS, NULL),
    (entry, 'LGOTY', OLD.LGOTY, NULL),
    (entry, 'INVALIDNOST', OLD.INVALIDNOST, NULL),
    (entry, 'DEESPOSOBNOST_NOW', OLD.DEESPOSOBNOST_NOW, NULL),
    (entry, 'PLACE_BEFORE', OLD.PLACE_BEFORE, NULL),
    (entry, 'JIL_BYT_USL', OLD.JIL_BYT_USL, NULL),
    (entry, 'SEMEJNOE', OLD.SEMEJNOE, NULL),
    (entry, 'RODSTVENNIKI', OLD.RODSTVENNIKI, NULL),
    (entry, 'KOMM_RODST', OLD.KOMM_RODST, NULL),
    (entry, 'DETI', OLD.DETI, NULL),
    (entry, 'KOMM_DETI', OLD.KOMM_DETI, NULL),
    (entry, 'SOBSTVENNOST', OLD.SOBSTVENNOST, NULL),
    (entry, 'SOB_DOLYA', OLD.SOB_DOLYA, NULL),
    (entry, 'SOB_SOSTOYAN', OLD.SOB_SOSTOYAN, NULL),
    (entry, 'SOB_DATE_LAST', OLD.SOB_DATE_LAST, NULL),
    (entry, 'OBRAZOVANIE', OLD.OBRAZOVANIE, NULL),
    (entry, 'OBR_DOC', OLD.OBR_DOC, NULL),
    (entry, 'SOC_PAKET', OLD.SOC_PAKET, NULL),
    (entry, 'FILIAL', OLD.FILIAL, NULL),
    (entry, 'OTDEL', OLD.OTDEL, NULL),
    (entry, 'DETI_BEZ_POPECH', OLD.DETI_BEZ_POPECH, NULL),
    (entry, 'RESH_SUD_SIROTA', OLD.RESH_SUD_SIROTA, NULL),
    (entry, 'PODNADZOR', OLD.PODNADZOR, NULL),
    (entry, 'PRIKAZ_IN', OLD.PRIKAZ_IN, NULL),
    (entry, 'RESH_SUD', OLD.RESH_SUD, NULL),
    (entry, 'RES_SUD_DATE', OLD.RES_SUD_DATE, NULL),
    (entry, 'DATE_MONTH_OUT', OLD.DATE_MONTH_OUT, NULL),
    (entry, 'YEAR_OUT', OLD.YEAR_OUT, NULL),
    (entry, 'PRICHINA_OUT', OLD.PRICHINA_OUT, NULL);
END//

DELIMITER ;

SET SESSION sql_mode = @kalvet_sql_mode;
