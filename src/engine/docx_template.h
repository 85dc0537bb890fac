#pragma once
// The fixed parts of every Word file the package writer produces: namespaces,
// relationship and content types, and the parts no page content ever changes.
#include <string_view>

namespace qd::engine::docx_template {

inline constexpr std::string_view W_NAMESPACE = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view PICTURE_NAMESPACE = "http://schemas.openxmlformats.org/drawingml/2006/picture";
// Bound to the prefix wps: text boxes are shapes of this kind.
inline constexpr std::string_view SHAPE_NAMESPACE = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";

// The seven prefixes every fragment may use, declared once on the document root.
// Later code counts literal prefixed tags in the saved part, so the prefixes are fixed.
inline constexpr std::string_view W_DECLARATION =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
inline constexpr std::string_view ALL_DECLARATIONS =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")";

inline constexpr std::string_view XML_HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

inline constexpr std::string_view REL_OFFICE_DOCUMENT =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view REL_CORE_PROPERTIES =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view REL_EXTENDED_PROPERTIES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr std::string_view REL_STYLES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view REL_SETTINGS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr std::string_view REL_FONT_TABLE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable";
inline constexpr std::string_view REL_IMAGE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// From word/_rels/fontTable.xml.rels to an embedded face.
inline constexpr std::string_view REL_FONT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/font";

inline constexpr std::string_view CONTENT_TYPES =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Default Extension="odttf" ContentType="application/vnd.openxmlformats-officedocument.obfuscatedFont"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/settings.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
    R"(<Override PartName="/word/fontTable.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" )"
    R"(ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// US Letter with one-inch margins until the writer sets its own sections.
inline constexpr std::string_view SECTION_PROPERTIES =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/>)"
    R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>)"
    R"(<w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr>)";

// Tight paragraph defaults so that the empty paragraph closing a section takes
// as little room as Word allows and never spills onto a page of its own.
inline constexpr std::string_view STYLES =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Calibri" w:eastAsia="Calibri" w:hAnsi="Calibri" w:cs="Arial"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US" w:eastAsia="en-US" w:bidi="ar-SA"/>)"
    R"(</w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
    R"(</w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">)"
    R"(<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal">)"
    R"(<w:name w:val="Normal Table"/><w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/>)"
    R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/>)"
    R"(<w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/>)"
    R"(</w:tblCellMar></w:tblPr></w:style>)"
    R"(<w:style w:type="numbering" w:default="1" w:styleId="NoList">)"
    R"(<w:name w:val="No List"/><w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/></w:style>)"
    R"(</w:styles>)";

// Compatibility mode 15 keeps Word from downgrading the text boxes to legacy shapes.
// The settings of a file with embedded faces go between the two halves.
inline constexpr std::string_view SETTINGS_HEAD =
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:zoom w:percent="100"/>)";
inline constexpr std::string_view SETTINGS_TAIL =
    R"(<w:defaultTabStop w:val="720"/>)"
    R"(<w:characterSpacingControl w:val="doNotCompress"/>)"
    R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" )"
    R"(w:val="15"/></w:compat>)"
    R"(</w:settings>)";

// Keeping embedded faces when Word saves the file again, and only their
// characters when they came as subsets.
inline constexpr std::string_view EMBED_FONTS_SETTING = "<w:embedTrueTypeFonts/>";
inline constexpr std::string_view SUBSET_FONTS_SETTING = "<w:saveSubsetFonts/>";

inline constexpr std::string_view FONT_TABLE =
    R"(<w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<w:font w:name="Calibri"><w:panose1 w:val="020F0502020204030204"/><w:charset w:val="00"/>)"
    R"(<w:family w:val="swiss"/><w:pitch w:val="variable"/></w:font>)"
    R"(<w:font w:name="Times New Roman"><w:panose1 w:val="02020603050405020304"/><w:charset w:val="00"/>)"
    R"(<w:family w:val="roman"/><w:pitch w:val="variable"/></w:font>)"
    R"(<w:font w:name="Arial"><w:panose1 w:val="020B0604020202020204"/><w:charset w:val="00"/>)"
    R"(<w:family w:val="swiss"/><w:pitch w:val="variable"/></w:font>)"
    R"(</w:fonts>)";

inline constexpr std::string_view APP_PROPERTIES =
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
    R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Application>Quirelle Davoz</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>)"
    R"(<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>)"
    R"(</Properties>)";

// Core properties open and close around the save time, which is filled in then.
inline constexpr std::string_view CORE_PROPERTIES_OPEN =
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:creator>Quirelle Davoz</dc:creator><cp:lastModifiedBy>Quirelle Davoz</cp:lastModifiedBy>)"
    R"(<cp:revision>1</cp:revision>)";
inline constexpr std::string_view CORE_PROPERTIES_CLOSE = R"(</cp:coreProperties>)";

}  // namespace qd::engine::docx_template
