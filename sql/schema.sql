-- The register of the people the institution serves, and the release date of the newest
-- version of the program. Column order matters: the program addresses the register's columns
-- by their position in "select *".

CREATE TABLE IF NOT EXISTS spisok (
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
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci;

CREATE TABLE IF NOT EXISTS kalvet_lasupdate (
  DATA DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci;

-- One row per save that wrote, written in the save's own transaction: when the answer to its
-- COMMIT is lost, the program looks for its token to tell whether the save was committed. The
-- program's next save writes its own mark in the last one's place; rows older than a day are never
-- needed again and may be deleted at any time.
CREATE TABLE IF NOT EXISTS kalvet_saves (
  token    CHAR(32) CHARACTER SET ascii NOT NULL,
  saved_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (token)
) ENGINE=InnoDB;
