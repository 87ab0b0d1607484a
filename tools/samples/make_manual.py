#!/usr/bin/python3
"""Generates samples/Instruction.docx, the user manual, from docs/manual/instruction.md.

The Markdown is the small subset the manual uses: "# " title, "## " and "### " headings,
paragraphs, "- " bulleted and "1. " numbered lists, **bold**. The document is written as a
minimal WordprocessingML package (document, styles, numbering, settings, properties) with the
standard library only.

usage: /usr/bin/python3 tools/samples/make_manual.py [SOURCE.md [OUTPUT.docx]]
"""
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
STAMP = (2026, 6, 25, 0, 0, 0)
STAMP_TEXT = "2026-06-25T00:00:00Z"
DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def parse(markdown):
    """Splits the Markdown into blocks: (kind, text) with kind title, h1, h2, para, bullet,
    number; consecutive numbered items share a list number."""
    blocks = []
    paragraph = []
    list_id = 0
    previous = None

    def flush():
        if paragraph:
            blocks.append(("para", " ".join(paragraph), None))
            paragraph.clear()

    for raw in markdown.splitlines():
        line = raw.strip()
        numbered = re.match(r"\d+\.\s+(.*)", line)
        if not line:
            flush()
            previous = None
            continue
        if line.startswith("### "):
            flush()
            blocks.append(("h2", line[4:], None))
        elif line.startswith("## "):
            flush()
            blocks.append(("h1", line[3:], None))
        elif line.startswith("# "):
            flush()
            blocks.append(("title", line[2:], None))
        elif line.startswith("- "):
            flush()
            blocks.append(("bullet", line[2:], None))
        elif numbered:
            flush()
            if previous != "number":
                list_id += 1
            blocks.append(("number", numbered.group(1), list_id))
        else:
            paragraph.append(line)
            previous = "para"
            continue
        previous = blocks[-1][0]
    flush()
    return blocks, list_id


def runs(text):
    """The runs of a paragraph: **bold** stretches bold, the rest plain."""
    out = []
    for index, piece in enumerate(re.split(r"\*\*", text)):
        if not piece:
            continue
        bold = "<w:rPr><w:b/><w:bCs/></w:rPr>" if index % 2 else ""
        out.append('<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (bold, escape(piece)))
    return "".join(out)


def paragraph_xml(kind, text, list_id):
    style = {"title": "Title", "h1": "Heading1", "h2": "Heading2", "para": None,
             "bullet": "ListParagraph", "number": "ListParagraph"}[kind]
    properties = ""
    if style:
        properties += '<w:pStyle w:val="%s"/>' % style
    if kind == "bullet":
        properties += '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'
    elif kind == "number":
        properties += '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="%d"/></w:numPr>' % (list_id + 1)
    properties = "<w:pPr>%s</w:pPr>" % properties if properties else ""
    return "<w:p>%s%s</w:p>" % (properties, runs(text))


def document_xml(blocks):
    body = "".join(paragraph_xml(*block) for block in blocks)
    section = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
               '<w:pgMar w:top="1134" w:right="850" w:bottom="1134" w:left="1701" w:header="708" '
               'w:footer="708" w:gutter="0"/><w:cols w:space="708"/></w:sectPr>')
    return (DECLARATION + '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s%s</w:body></w:document>'
            % (W_NS, R_NS, body, section))


def styles_xml():
    fonts = '<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>'
    return (DECLARATION + '<w:styles xmlns:w="%s">' % W_NS
            + '<w:docDefaults><w:rPrDefault><w:rPr>%s<w:sz w:val="24"/><w:szCs w:val="24"/>'
              '<w:lang w:val="ru-RU" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault>'
              '<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/>'
              '</w:pPr></w:pPrDefault></w:docDefaults>' % fonts
            + '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
              '<w:qFormat/><w:pPr><w:jc w:val="both"/></w:pPr></w:style>'
            + '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/>'
              '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
              '<w:pPr><w:spacing w:after="360"/><w:jc w:val="center"/></w:pPr>'
              '<w:rPr><w:b/><w:bCs/><w:sz w:val="36"/><w:szCs w:val="36"/></w:rPr></w:style>'
            + '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
              '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
              '<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="360" w:after="120"/>'
              '<w:jc w:val="left"/><w:outlineLvl w:val="0"/></w:pPr>'
              '<w:rPr><w:b/><w:bCs/><w:color w:val="1F3864"/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr></w:style>'
            + '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/>'
              '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
              '<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="240" w:after="80"/>'
              '<w:jc w:val="left"/><w:outlineLvl w:val="1"/></w:pPr>'
              '<w:rPr><w:b/><w:bCs/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style>'
            + '<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/>'
              '<w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="60"/>'
              '<w:ind w:left="720"/><w:contextualSpacing/><w:jc w:val="left"/></w:pPr></w:style>'
            + "</w:styles>")


def numbering_xml(numbered_lists):
    def level(format_, text):
        return ('<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="%s"/><w:lvlText w:val="%s"/>'
                '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>'
                % (format_, text))
    abstract = ('<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/>%s</w:abstractNum>'
                '<w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="singleLevel"/>%s</w:abstractNum>'
                % (level("bullet", "\u2022"), level("decimal", "%1.")))
    nums = '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
    for list_id in range(1, numbered_lists + 1):
        nums += ('<w:num w:numId="%d"><w:abstractNumId w:val="1"/>'
                 '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>'
                 % (list_id + 1))
    return DECLARATION + '<w:numbering xmlns:w="%s">%s%s</w:numbering>' % (W_NS, abstract, nums)


def settings_xml():
    return (DECLARATION + '<w:settings xmlns:w="%s"><w:defaultTabStop w:val="708"/>'
            '<w:characterSpacingControl w:val="doNotCompress"/><w:compat>'
            '<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" '
            'w:val="15"/></w:compat></w:settings>' % W_NS)


def package_parts(blocks, numbered_lists, title):
    content_types = (
        DECLARATION + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/styles.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
        '<Override PartName="/word/numbering.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
        '<Override PartName="/word/settings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/'
        'vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/docProps/app.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>')
    package_rels = (
        DECLARATION + '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="%s/metadata/core-properties" Target="docProps/core.xml"/>'
        '<Relationship Id="rId3" Type="%s/extended-properties" Target="docProps/app.xml"/>'
        '</Relationships>' % (PKG_REL_NS, R_NS, "http://schemas.openxmlformats.org/package/2006/relationships", R_NS))
    document_rels = (
        DECLARATION + '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/styles" Target="styles.xml"/>'
        '<Relationship Id="rId2" Type="%s/numbering" Target="numbering.xml"/>'
        '<Relationship Id="rId3" Type="%s/settings" Target="settings.xml"/>'
        '</Relationships>' % (PKG_REL_NS, R_NS, R_NS, R_NS))
    core = (
        DECLARATION + '<cp:coreProperties '
        'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
        '<dc:title>%s</dc:title><dc:creator>kalvet</dc:creator><dc:language>ru-RU</dc:language>'
        '<dcterms:created xsi:type="dcterms:W3CDTF">%s</dcterms:created>'
        '<dcterms:modified xsi:type="dcterms:W3CDTF">%s</dcterms:modified></cp:coreProperties>'
        % (escape(title), STAMP_TEXT, STAMP_TEXT))
    app = (DECLARATION + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
           '<Application>kalvet</Application></Properties>')
    return [
        ("[Content_Types].xml", content_types),
        ("_rels/.rels", package_rels),
        ("word/document.xml", document_xml(blocks)),
        ("word/_rels/document.xml.rels", document_rels),
        ("word/styles.xml", styles_xml()),
        ("word/numbering.xml", numbering_xml(numbered_lists)),
        ("word/settings.xml", settings_xml()),
        ("docProps/core.xml", core),
        ("docProps/app.xml", app),
    ]


def build(source, target):
    with open(source, encoding="utf-8") as markdown:
        blocks, numbered_lists = parse(markdown.read())
    title = next((text for kind, text, _ in blocks if kind == "title"), "Руководство")
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, xml in package_parts(blocks, numbered_lists, title):
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, xml.encode("utf-8"))


if __name__ == "__main__":
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "docs", "manual", "instruction.md")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "samples", "Instruction.docx")
    build(source, target)
