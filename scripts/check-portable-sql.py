#!/usr/bin/python3
"""Checks that the SQL of sql/ and scripts/ stays within the forms that MySQL 5.5 to 8.x and
MariaDB 10.x all read alike (docs/portable-sql.md lists them, with the manuals' pages).

  scripts/check-portable-sql.py              checks every *.sql and *.sh file of sql/ and scripts/
  scripts/check-portable-sql.py FILE...      checks the files given
  scripts/check-portable-sql.py --self-test  runs the rules against a table of known cases

Three checks:
  * the statements of sql/*.sql each begin as one of the statement kinds listed below;
  * no line holds a form that some of these servers refuse or read otherwise (the rules below),
    unless it stands in a version-conditional comment /*!NNNNN ... */ whose version has it, or
    the line ends with a comment "portable-sql: REASON" saying why it may (a statement the script
    sends only to the servers that have it, chosen by the server's version);
  * a file that only ever talks to the project's own MariaDB servers (the test and demo servers
    it starts itself) says so in a line "portable-sql: mariadb-only: REASON", and is left out.
Comment lines (shell "#", SQL "--") are not read: they may name a form to say why it is avoided.
Exits non-zero and names each place when a check fails.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# (what, pattern, since): the form, as a case-insensitive pattern, and the MySQL version number
# (as in /*!NNNNN */) from which a version-conditional comment may hold it; None: never.
RULES = [
    ("CREATE TRIGGER IF NOT EXISTS (MySQL 8.0.29)", r"\bCREATE\s+TRIGGER\s+IF\s+NOT\s+EXISTS\b", 80029),
    ("CREATE OR REPLACE of anything but a view (MariaDB only)",
     r"\bCREATE\s+OR\s+REPLACE\s+(?!(ALGORITHM|DEFINER|SQL\s+SECURITY|VIEW)\b)\w+", None),
    ("CREATE/DROP USER IF [NOT] EXISTS (MySQL 5.7.6)", r"\b(CREATE|DROP)\s+USER\s+IF\s+(NOT\s+)?EXISTS\b", 50706),
    ("IDENTIFIED VIA (MariaDB only)", r"\bIDENTIFIED\s+VIA\b", None),
    ("IDENTIFIED BY PASSWORD (removed in MySQL 8.0)", r"\bIDENTIFIED\s+BY\s+PASSWORD\b", None),
    ("SET PASSWORD (its hash form removed in MySQL 8.0)", r"\bSET\s+PASSWORD\b", None),
    ("PASSWORD() (removed in MySQL 8.0)", r"\bPASSWORD\s*\(", None),
    ("GRANT ... REQUIRE/IDENTIFIED (removed in MySQL 8.0)", r"\bGRANT\b.*\b(REQUIRE|IDENTIFIED)\b", None),
    ("ALTER USER (MySQL 5.7.6, MariaDB 10.2)", r"\bALTER\s+USER\b", 50706),
    ("SHOW CREATE USER (MySQL 5.7.6)", r"\bSHOW\s+CREATE\s+USER\b", 50706),
    ("IDENTIFIED WITH ... AS/BY (MySQL 5.7.6)", r"\bIDENTIFIED\s+WITH\b", 50706),
    ("caching_sha2_password (MySQL 8.0)", r"\bcaching_sha2_password\b", 80000),
    ("CREATE ROLE / SET DEFAULT ROLE (MySQL 8.0, MariaDB 10.0.5)", r"\b(CREATE\s+ROLE|DEFAULT\s+ROLE)\b", 80000),
    ("mysql.global_priv (MariaDB 10.4 only)", r"\bglobal_priv\b", None),
    ("is_role (MariaDB only)", r"\bis_role\b", None),
    ("JSON functions (MySQL 5.7.8, MariaDB 10.2)", r"\bJSON_\w+\s*\(", 50708),
    ("BINARY as an operator (deprecated in MySQL 8.0.27: CAST(... AS BINARY))",
     r"(?<!\bAS )(?<!\bAS\t)\bBINARY\s+(?!\()[A-Za-z_@`'\"]", None),
    ("fractional seconds TIME/DATETIME/TIMESTAMP(n) (MySQL 5.6.4)", r"\b(DATETIME|TIMESTAMP|TIME)\s*\(\s*\d", 50604),
    ("fractional seconds in time functions (MySQL 5.6.4)",
     r"\b(UTC_TIMESTAMP|UTC_TIME|NOW|CURRENT_TIMESTAMP|LOCALTIMESTAMP|SYSDATE|CURTIME)\s*\(\s*\d", 50604),
    ("the _520_ collations (MySQL 5.6)", r"\b\w+_unicode_520_ci\b", 50604),
    ("the _0900_ collations (MySQL 8.0)", r"\b\w+_0900_\w+\b", 80000),
    ("the uca1400 collations (MariaDB 10.10 only)", r"\b\w+_uca1400_\w+\b", None),
    ("utf8mb3 by that name (MySQL 8.0.29, MariaDB 10.6)", r"\butf8mb3\b", None),
    ("RETURNING (MariaDB only)", r"\bRETURNING\b", None),
    ("MariaDB-only executable comments /*M!", r"/\*M!", None),
    ("sequences (MariaDB only)", r"\b(CREATE\s+SEQUENCE|NEXTVAL\s*\(|NEXT\s+VALUE\s+FOR)\b", None),
    ("common table expressions WITH ... AS ( (MySQL 8.0)", r"\bWITH\s+(RECURSIVE\s+)?\w+\s*(\([^)]*\)\s*)?AS\s*\(", 80000),
    ("window functions OVER ( (MySQL 8.0)", r"\bOVER\s*\(", 80000),
    ("IF [NOT] EXISTS in ALTER TABLE (MariaDB only)",
     r"\b(ALTER\s+TABLE\s+IF\s+EXISTS|ADD\s+(COLUMN\s+|INDEX\s+|KEY\s+)?IF\s+NOT\s+EXISTS|"
     r"DROP\s+(COLUMN\s+|INDEX\s+|KEY\s+|FOREIGN\s+KEY\s+)?IF\s+EXISTS)\b", None),
    ("INTERSECT/EXCEPT (MySQL 8.0.31)", r"\b(INTERSECT|EXCEPT)\b", 80031),
    ("FOR SHARE, NOWAIT, SKIP LOCKED (MySQL 8.0)", r"\b(FOR\s+SHARE|NOWAIT|SKIP\s+LOCKED)\b", 80000),
    ("CHECK constraints (enforced from MySQL 8.0.16)", r"\bCHECK\s*\(", 80016),
    ("generated columns (MySQL 5.7.6)", r"\bGENERATED\s+ALWAYS\b|\b(VIRTUAL|PERSISTENT)\s*(,|\)|$)", 50706),
    ("KILL ... QUERY ID / USER (MariaDB only)", r"\bKILL\s+(HARD\s+|SOFT\s+)?(QUERY\s+ID|USER)\b", None),
]
COMPILED = [(what, re.compile(pattern, re.IGNORECASE), since) for what, pattern, since in RULES]

# The statement kinds sql/*.sql may hold (after leading version-conditional comments).
STATEMENT_KINDS = [
    r"CREATE\s+TABLE\s+IF\s+NOT\s+EXISTS\b",
    r"CREATE\s+TRIGGER\b",
    r"DROP\s+TRIGGER\s+IF\s+EXISTS\b",
    r"SET\s+(@\w+|SESSION\s+sql_mode)\s*=",
    r"PREPARE\s+\w+\s+FROM\s+@\w+$",
    r"EXECUTE\s+\w+$",
    r"DEALLOCATE\s+PREPARE\s+\w+$",
]
STATEMENT_KIND = re.compile("|".join("(?:%s)" % k for k in STATEMENT_KINDS), re.IGNORECASE | re.DOTALL)

VERSION_COMMENT = re.compile(r"/\*!(\d{5})(.*?)\*/", re.DOTALL)
MARKER = re.compile(r"(#|--)\s*portable-sql:\s*(\S.*)$")
FILE_MARKER = re.compile(r"portable-sql:\s*mariadb-only:\s*\S")


def line_problems(line):
    """The rules a line breaks, as descriptions; a line with a marker breaks none."""
    stripped = line.strip()
    if stripped.startswith("#") or stripped.startswith("--"):
        return []
    if MARKER.search(line):
        return []
    # The line as a server that runs every version-conditional comment reads it, each character
    # with the version of the comment it stands in (0 outside any).
    text, versions, at = [], [], 0
    for m in VERSION_COMMENT.finditer(line):
        text.append(line[at:m.start()])
        versions.extend([0] * (m.start() - at))
        content = " " + m.group(2) + " "
        text.append(content)
        versions.extend([int(m.group(1))] * len(content))
        at = m.end()
    text.append(line[at:])
    versions.extend([0] * (len(line) - at))
    read = "".join(text)
    problems = []
    # A form is allowed where part of it stands in a comment of a version that has it.
    for what, pattern, since in COMPILED:
        for match in pattern.finditer(read):
            newest = max(versions[match.start():match.end()], default=0)
            if since is not None and newest >= since:
                continue
            problems.append(what)
            break
    return problems


def sql_statements(text):
    """The statements of an SQL script as the mysql client reads it (DELIMITER honoured), without
    its comment lines; each with the number of its first line."""
    statements, current, first, delimiter = [], [], None, ";"
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if not current and (not stripped or stripped.startswith("--")):
            continue
        if stripped.upper().startswith("DELIMITER "):
            delimiter = stripped.split(None, 1)[1]
            continue
        if first is None:
            first = number
        if stripped.endswith(delimiter):
            current.append(line.rstrip()[: -len(delimiter)])
            statements.append((first, "\n".join(current).strip()))
            current, first = [], None
        else:
            current.append(line)
    if current:
        statements.append((first, "\n".join(current).strip()))
    return statements


def statement_problem(statement):
    """Why a statement of sql/*.sql is not of a listed kind; None when it is."""
    body = statement
    # A statement wholly in a version-conditional comment is read as its contents.
    whole = re.fullmatch(r"/\*!\d{5}\s*(.*?)\s*\*/", body, re.DOTALL)
    if whole:
        body = whole.group(1)
    if STATEMENT_KIND.match(body):
        return None
    return "a statement of a kind not in the portable list: " + body.splitlines()[0][:60]


def check_file(path):
    text = path.read_text(encoding="utf-8")
    if FILE_MARKER.search(text):
        return []
    problems = []
    for number, line in enumerate(text.splitlines(), 1):
        for what in line_problems(line):
            problems.append("%s:%d: %s" % (path, number, what))
    if path.suffix == ".sql":
        for number, statement in sql_statements(text):
            why = statement_problem(statement)
            if why:
                problems.append("%s:%d: %s" % (path, number, why))
    return problems


def files_to_check():
    try:
        listed = subprocess.run(["git", "ls-files", "sql", "scripts"], cwd=ROOT, check=True,
                                capture_output=True, text=True).stdout.split()
        paths = [ROOT / p for p in listed]
    except (OSError, subprocess.CalledProcessError):
        paths = list((ROOT / "sql").rglob("*")) + list((ROOT / "scripts").rglob("*"))
    return sorted(p for p in paths if p.suffix in (".sql", ".sh") and p.is_file())


# The self-test: lines each rule must catch, and lines no rule may catch.
CAUGHT = [
    "CREATE TRIGGER IF NOT EXISTS t AFTER INSERT ON spisok FOR EACH ROW",
    "CREATE OR REPLACE TRIGGER t AFTER INSERT ON spisok FOR EACH ROW",
    "CREATE OR REPLACE TABLE t (a INT)",
    "echo \"CREATE USER IF NOT EXISTS 'a'@'%' IDENTIFIED BY 'x';\"",
    "ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket;",
    "CREATE USER 'a'@'%' IDENTIFIED BY PASSWORD '*0123';",
    "SET PASSWORD FOR 'a'@'%' = '*0123';",
    "SELECT PASSWORD('x')",
    "GRANT USAGE ON *.* TO 'a'@'%' REQUIRE SSL;",
    "sql <<<\"ALTER USER 'a'@'%' ACCOUNT LOCK;\"",
    "query \"SHOW CREATE USER 'a'@'%'\"",
    "CREATE USER 'a'@'%' IDENTIFIED WITH mysql_native_password AS '*0123';",
    "SELECT User FROM mysql.global_priv",
    "WHERE u.is_role = 'N'",
    "IF(JSON_VALUE(g.Priv, '$.account_locked') = 1, 'locked', 'open')",
    "| (NOT (BINARY OLD.FIO <=> BINARY NEW.FIO)) << 1",
    "changed_utc DATETIME(6) NOT NULL,",
    "VALUES (UTC_TIMESTAMP(6), USER())",
    "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci;",
    "COLLATE utf8mb4_0900_ai_ci",
    "COLLATE utf8mb4_uca1400_ai_ci",
    "DEFAULT CHARSET=utf8mb3",
    "DELETE FROM t WHERE a = 1 RETURNING a",
    "SELECT /*M!100100 1 */",
    "CREATE SEQUENCE s",
    "WITH recent AS (SELECT 1) SELECT * FROM recent",
    "SELECT ROW_NUMBER() OVER (ORDER BY id) FROM t",
    "ALTER TABLE spisok ADD INDEX IF NOT EXISTS spisok_fio (FIO)",
    "SELECT * FROM t FOR SHARE",
    "a INT CHECK (a > 0)",
    "c INT GENERATED ALWAYS AS (a + 1) VIRTUAL,",
    "KILL QUERY ID 12",
    # A version comment too old for what it holds.
    "changed_utc DATETIME/*!50500 (6)*/ NOT NULL,",
]
PASSED = [
    "changed_utc DATETIME/*!50604 (6)*/ NOT NULL,",
    "VALUES (UTC_TIMESTAMP(/*!50604 6*/), USER())",
    "/*!50604 SET @kalvet_collation = 'utf8mb4_unicode_520_ci' */;",
    "| (NOT (CAST(OLD.FIO AS BINARY) <=> CAST(NEW.FIO AS BINARY))) << 1",
    "CREATE OR REPLACE SQL SECURITY DEFINER VIEW kalvet_triggers AS",
    "DROP TRIGGER IF EXISTS kalvet_history_insert//",
    "token CHAR(32) CHARACTER SET ascii NOT NULL, b BINARY(16), c VARBINARY(8)",
    "saved_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,",
    "SELECT token FROM kalvet_saves WHERE token = ? LOCK IN SHARE MODE",
    "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 1;",
    "-- CREATE TRIGGER IF NOT EXISTS only came with MySQL 8.0.29",
    "# IDENTIFIED BY PASSWORD is gone from MySQL 8.0",
    "echo \"ALTER USER '$1'@'$2' REQUIRE $3;\" # portable-sql: MySQL 5.7.6 and later only, by the version",
    "SET @kalvet_statement = CONCAT('CREATE TABLE IF NOT EXISTS spisok (', @options);",
]
STATEMENTS_PASSED = [
    "CREATE TABLE IF NOT EXISTS t (a INT) ENGINE=InnoDB",
    "/*!50604 SET @kalvet_collation = 'utf8mb4_unicode_520_ci' */",
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES'",
    "PREPARE kalvet_statement FROM @kalvet_statement",
    "DROP TRIGGER IF EXISTS kalvet_history_insert",
    "CREATE TRIGGER t AFTER INSERT ON spisok FOR EACH ROW\nBEGIN\n  SET @a = 1;\nEND",
]
STATEMENTS_CAUGHT = [
    "CREATE TABLE t (a INT)",
    "DROP TABLE kalvet_history",
    "CREATE OR REPLACE VIEW v AS SELECT 1",
    "INSERT INTO kalvet_lasupdate VALUES (NOW())",
    "ALTER TABLE spisok ADD INDEX i (FIO)",
]


def self_test():
    failures = []
    for line in CAUGHT:
        if not line_problems(line):
            failures.append("not caught: " + line)
    for line in PASSED:
        found = line_problems(line)
        if found:
            failures.append("caught wrongly (%s): %s" % (", ".join(found), line))
    for statement in STATEMENTS_PASSED:
        if statement_problem(statement):
            failures.append("statement refused wrongly: " + statement)
    for statement in STATEMENTS_CAUGHT:
        if not statement_problem(statement):
            failures.append("statement not refused: " + statement)
    split = sql_statements("-- a comment\nSET @a = 1;\nDELIMITER //\nCREATE TRIGGER t AFTER INSERT ON s "
                           "FOR EACH ROW\nBEGIN\n  SET @b = 2;\nEND//\nDELIMITER ;\nSET @c = 3;\n")
    if [n for n, _ in split] != [2, 4, 9] or not split[1][1].endswith("END"):
        failures.append("the script is not split into its statements as the client splits it: %r" % split)
    for failure in failures:
        print(failure, file=sys.stderr)
    print("%d cases, %d failed" % (len(CAUGHT) + len(PASSED) + len(STATEMENTS_PASSED) + len(STATEMENTS_CAUGHT) + 1,
                                   len(failures)))
    return 1 if failures else 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    paths = [Path(a).resolve() for a in arguments] if arguments else files_to_check()
    problems = []
    for path in paths:
        problems.extend(check_file(path))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("These forms are not read alike by MySQL 5.5 to 8.x and MariaDB 10.x: see docs/portable-sql.md.",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
