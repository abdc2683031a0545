-- The POS tables that the board reads and writes, for test and demo databases.
-- Dialect 3, no default character set: text is stored as code-page bytes.
-- One statement per ';' at the end of a line and only whole-line comments, so
-- that a tool may split the file without a SQL parser; commit after each
-- statement, as an index needs its table committed.

-- Order lines of a business day; one or more rows per order.
CREATE TABLE os_order (
    sal_ymd   CHAR(8)      NOT NULL,
    sal_seq   INTEGER      NOT NULL,
    order_no  VARCHAR(10),
    wait_no   VARCHAR(10),
    clr_cd    CHAR(1)      DEFAULT ' ',
    pay_sw    SMALLINT     DEFAULT 0
);

CREATE INDEX idx_os_order_ymd_seq ON os_order (sal_ymd, sal_seq);

-- The state of an order at a KDS station.
CREATE TABLE ss_kds_finish (
    sal_ymd      CHAR(8)      NOT NULL,
    sal_seq      INTEGER      NOT NULL,
    op_kpc_name  VARCHAR(50)  NOT NULL,
    f_type       CHAR(1)      DEFAULT '0',
    finish_flag  SMALLINT     DEFAULT 1,
    upd_dt       TIMESTAMP    DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_kds_finish_ymd_seq ON ss_kds_finish (sal_ymd, sal_seq);

CREATE INDEX idx_kds_finish_ymd_flag ON ss_kds_finish (sal_ymd, finish_flag);

-- Register openings; the newest business date has oc_gb '1'.
CREATE TABLE oc_register (
    sal_ymd  CHAR(8)  NOT NULL,
    oc_gb    CHAR(1)  DEFAULT '1'
);

CREATE INDEX idx_oc_register_ymd ON oc_register (sal_ymd);

-- Per-PC board options: a row means the option is on for that PC.
CREATE TABLE SS_Option_KDS (
    Op_Idx        VARCHAR(10)   NOT NULL,
    Op_Kpc_Name   VARCHAR(50)   NOT NULL,
    Op_Value_Int  INTEGER       DEFAULT 0,
    Op_Value_Str  VARCHAR(100),
    Op_Upd_Dt     VARCHAR(19),
    Op_Upd_EmpNo  VARCHAR(10),
    Send_Yn       CHAR(1)       DEFAULT 'N',
    CONSTRAINT pk_ss_option_kds PRIMARY KEY (Op_Idx, Op_Kpc_Name)
);

-- Miscellaneous POS settings; rows with Title 'KDS' name the KDS stations.
CREATE TABLE SS_Etc_Option (
    Title  VARCHAR(20)  NOT NULL,
    Note   VARCHAR(50)
);

CREATE INDEX idx_ss_etc_option_title ON SS_Etc_Option (Title);
