/*
 * Builds two constant tables of keyword rules, one matched against file names and one against
 * extracted text. Each rule pairs a keyword list with the categories it may apply to, a
 * subcategory label and a confidence weight. The Keyword and category arrays sit in an anonymous
 * namespace with static storage. Each KeywordRule holds only spans over those arrays, so the spans
 * the two accessors return stay valid for the whole run. Rule order in each table is the priority
 * order, so moving a rule can change which label a file gets when two rules hit with equal weight.
 */
#include "classifier/keyword_rules.hpp"

// Keywords are lower case, Greek without accents. One that begins or ends
// with punctuation ("inv-", "abstract:") is not held to a word boundary on
// that side; a blank matches a blank.

namespace ordanex {
namespace {

// Each entry repeats the keyword: the second copy is the search form and must equal the first
// after normalize_for_matching, so every word-final sigma becomes "σ" ("αποδειξεις" is searched as
// "αποδειξεισ"). Editing one copy without the other makes the searched form disagree with the
// written one. "inv-", "inv_" and "inv#" end in punctuation, so only their left side needs a word
// boundary, and a name such as "inv-0042" hits.
constexpr Keyword kFilename1[] = {
    {"invoice", "invoice"},
    {"invoices", "invoices"},
    {"τιμολογιο", "τιμολογιο"},
    {"τιμολογια", "τιμολογια"},
    {"τιμολογιου", "τιμολογιου"},
    {"τιμολογιων", "τιμολογιων"},
    {"receipt", "receipt"},
    {"receipts", "receipts"},
    {"αποδειξη", "αποδειξη"},
    {"αποδειξεις", "αποδειξεισ"},
    {"αποδειξεων", "αποδειξεων"},
    {"factura", "factura"},
    {"bill", "bill"},
    {"bills", "bills"},
    {"reckoning", "reckoning"},
    {"delivery note", "delivery note"},
    {"δελτιο αποστολης", "δελτιο αποστολησ"},
    {"πιστωτικο", "πιστωτικο"},
    {"χρεωστικο", "χρεωστικο"},
    {"order confirmation", "order confirmation"},
    {"παραστατικο", "παραστατικο"},
    {"inv-", "inv-"},
    {"inv_", "inv_"},
    {"inv#", "inv#"},
};
// Unlike Resumes or Contracts, this rule also applies to images, so a photographed receipt named
// "receipt_03.jpg" can take the Invoices label from its name.
constexpr std::string_view kFilenameCategories1[] = {"documents", "pdf", "spreadsheets", "images"};
// "cv" carries no punctuation at either end, so it needs a word boundary on both sides to hit.
constexpr Keyword kFilename2[] = {
    {"cv", "cv"},
    {"resume", "resume"},
    {"resumes", "resumes"},
    {"βιογραφικο", "βιογραφικο"},
    {"βιογραφικα", "βιογραφικα"},
    {"curriculum vitae", "curriculum vitae"},
    {"cover letter", "cover letter"},
    {"συνοδευτικη επιστολη", "συνοδευτικη επιστολη"},
};
// Only documents and PDFs: a CV kept as an image in the images category gets no Resumes label from
// this rule.
constexpr std::string_view kFilenameCategories2[] = {"documents", "pdf"};
// "nda", "mou" and "dpa" are short acronyms with no punctuation, so each needs a word boundary on
// both sides.
constexpr Keyword kFilename3[] = {
    {"contract", "contract"},
    {"contracts", "contracts"},
    {"συμβολαιο", "συμβολαιο"},
    {"συμβολαια", "συμβολαια"},
    {"συμβαση", "συμβαση"},
    {"συμβασεις", "συμβασεισ"},
    {"συμφωνητικο", "συμφωνητικο"},
    {"συμφωνητικα", "συμφωνητικα"},
    {"agreement", "agreement"},
    {"agreements", "agreements"},
    {"nda", "nda"},
    {"lease", "lease"},
    {"μισθωση", "μισθωση"},
    {"μισθωτηριο", "μισθωτηριο"},
    {"ιδιωτικο συμφωνητικο", "ιδιωτικο συμφωνητικο"},
    {"μνημονιο", "μνημονιο"},
    {"mou", "mou"},
    {"terms of service", "terms of service"},
    {"dpa", "dpa"},
};
// Same category set as Resumes; both rules also share weight 0.18, so a name hitting both is
// settled by table order, and Resumes (rule 2) comes first.
constexpr std::string_view kFilenameCategories3[] = {"documents", "pdf"};
// Report-like names, covering English words and Greek singular and plural forms.
constexpr Keyword kFilename4[] = {
    {"report", "report"},
    {"reports", "reports"},
    {"αναφορα", "αναφορα"},
    {"αναφορες", "αναφορεσ"},
    {"εκθεση", "εκθεση"},
    {"εκθεσεις", "εκθεσεισ"},
    {"analysis", "analysis"},
    {"μελετη", "μελετη"},
    {"μελετες", "μελετεσ"},
    {"summary", "summary"},
    {"περιοδικη εκθεση", "περιοδικη εκθεση"},
    {"αξιολογηση", "αξιολογηση"},
    {"evaluation", "evaluation"},
    {"audit", "audit"},
    {"πορισμα", "πορισμα"},
};
// Reports may also label spreadsheets, with weight 0.15, below the 0.18 of Invoices, Resumes and
// Contracts.
constexpr std::string_view kFilenameCategories4[] = {"documents", "pdf", "spreadsheets"};
// "p&l" has its "&" inside, not at an end, so it still needs a word boundary on both sides. In
// "βεβαιωση οφειλης", as in other phrases, only a word-final sigma changes in the search form.
constexpr Keyword kFilename5[] = {
    {"budget", "budget"},
    {"προυπολογισμος", "προυπολογισμοσ"},
    {"προυπολογισμοι", "προυπολογισμοι"},
    {"expenses", "expenses"},
    {"εξοδα", "εξοδα"},
    {"δαπανες", "δαπανεσ"},
    {"tax", "tax"},
    {"taxes", "taxes"},
    {"φορος", "φοροσ"},
    {"φοροι", "φοροι"},
    {"φορολογια", "φορολογια"},
    {"φορολογικη", "φορολογικη"},
    {"payroll", "payroll"},
    {"μισθοδοσια", "μισθοδοσια"},
    {"εκκαθαριστικο", "εκκαθαριστικο"},
    {"statement", "statement"},
    {"statements", "statements"},
    {"τραπεζα", "τραπεζα"},
    {"τραπεζικο", "τραπεζικο"},
    {"τραπεζικα", "τραπεζικα"},
    {"iban", "iban"},
    {"λογιστικο", "λογιστικο"},
    {"λογιστικα", "λογιστικα"},
    {"ισολογισμος", "ισολογισμοσ"},
    {"balance sheet", "balance sheet"},
    {"p&l", "p&l"},
    {"μισθοδοσιας", "μισθοδοσιασ"},
    {"φορολογικη δηλωση", "φορολογικη δηλωση"},
    {"ε9", "ε9"},
    {"ε1", "ε1"},
    {"βεβαιωση οφειλης", "βεβαιωση οφειλησ"},
};
// Same categories and weight (0.15) as Reports. A name like "tax report" hits "report" in rule 4
// and "tax" here, and the tie goes to Reports because it comes earlier in the table.
constexpr std::string_view kFilenameCategories5[] = {"documents", "pdf", "spreadsheets"};
// "βεβαιωση" alone also begins the Finance phrase "βεβαιωση οφειλησ". Such a name hits both this
// rule (0.16) and Finance (0.15), and their weights differ, so table order alone does not decide
// between them.
constexpr Keyword kFilename6[] = {
    {"certificate", "certificate"},
    {"certificates", "certificates"},
    {"certification", "certification"},
    {"πιστοποιητικο", "πιστοποιητικο"},
    {"πιστοποιητικα", "πιστοποιητικα"},
    {"diploma", "diploma"},
    {"διπλωμα", "διπλωμα"},
    {"διπλωματα", "διπλωματα"},
    {"βεβαιωση", "βεβαιωση"},
    {"βεβαιωσεις", "βεβαιωσεισ"},
    {"πτυχιο", "πτυχιο"},
    {"πτυχια", "πτυχια"},
    {"αδεια οδηγησης", "αδεια οδηγησησ"},
    {"αδεια ασκησης", "αδεια ασκησησ"},
    {"αδεια διαμονης", "αδεια διαμονησ"},
    {"απολυτηριο", "απολυτηριο"},
    {"πιστοποιηση", "πιστοποιηση"},
    {"credential", "credential"},
};
// Images are allowed here, so a photographed certificate can still take this label.
constexpr std::string_view kFilenameCategories6[] = {"documents", "pdf", "images"};
// "ct scan" contains "scan", which is also a Scans keyword (0.15, images and pdf). A name such as
// "ct scan.pdf" therefore hits both this rule (0.16) and Scans.
constexpr Keyword kFilename7[] = {
    {"medical", "medical"},
    {"ιατρικο", "ιατρικο"},
    {"ιατρικα", "ιατρικα"},
    {"ιατρικη", "ιατρικη"},
    {"ιατρικες", "ιατρικεσ"},
    {"εξετασεις", "εξετασεισ"},
    {"αιματολογικες", "αιματολογικεσ"},
    {"prescription", "prescription"},
    {"συνταγη", "συνταγη"},
    {"συνταγες", "συνταγεσ"},
    {"διαγνωση", "διαγνωση"},
    {"διαγνωσεις", "διαγνωσεισ"},
    {"γνωματευση", "γνωματευση"},
    {"γνωματευσεις", "γνωματευσεισ"},
    {"νοσηλεια", "νοσηλεια"},
    {"εξιτηριο", "εξιτηριο"},
    {"παραπεμπτικο", "παραπεμπτικο"},
    {"υπερηχογραφημα", "υπερηχογραφημα"},
    {"ακτινογραφια", "ακτινογραφια"},
    {"mri", "mri"},
    {"ct scan", "ct scan"},
    {"lab results", "lab results"},
};
// The categories match Certificates, so image scans of medical papers can take this label too.
constexpr std::string_view kFilenameCategories7[] = {"documents", "pdf", "images"};
// "pre-print" and "preprint" are both listed because the hyphen is part of the searched text, so
// one spelling does not match the other.
constexpr Keyword kFilename8[] = {
    {"paper", "paper"},
    {"papers", "papers"},
    {"research", "research"},
    {"thesis", "thesis"},
    {"dissertation", "dissertation"},
    {"article", "article"},
    {"articles", "articles"},
    {"journal", "journal"},
    {"arxiv", "arxiv"},
    {"manuscript", "manuscript"},
    {"πτυχιακη", "πτυχιακη"},
    {"διπλωματικη", "διπλωματικη"},
    {"επιστημονικο", "επιστημονικο"},
    {"δημοσιευση", "δημοσιευση"},
    {"pre-print", "pre-print"},
    {"preprint", "preprint"},
    {"proceedings", "proceedings"},
};
// Documents and PDFs only.
constexpr std::string_view kFilenameCategories8[] = {"documents", "pdf"};
// Several phrases here ("user manual", "user guide") also appear in the content table's Manuals
// rule, which weighs 0.2 against 0.15 for this one.
constexpr Keyword kFilename9[] = {
    {"manual", "manual"},
    {"manuals", "manuals"},
    {"user manual", "user manual"},
    {"user guide", "user guide"},
    {"handbook", "handbook"},
    {"εγχειριδιο", "εγχειριδιο"},
    {"οδηγιες χρησης", "οδηγιεσ χρησησ"},
    {"οδηγος χρησης", "οδηγοσ χρησησ"},
    {"documentation", "documentation"},
    {"datasheet", "datasheet"},
    {"τεχνικο εγχειριδιο", "τεχνικο εγχειριδιο"},
    {"specifications", "specifications"},
};
// Documents and PDFs only, like Resumes, Contracts and Research.
constexpr std::string_view kFilenameCategories9[] = {"documents", "pdf"};
// "screenshot_" comes after "screenshot", and the first hit in a list decides, so it can only
// decide a name where "screenshot" itself misses. Generic words such as "capture" and "snip" are
// kept in check by the images-only category list.
constexpr Keyword kFilename10[] = {
    {"screenshot", "screenshot"},
    {"screen shot", "screen shot"},
    {"screen_shot", "screen_shot"},
    {"screencapture", "screencapture"},
    {"στιγμιοτυπο", "στιγμιοτυπο"},
    {"capture", "capture"},
    {"snip", "snip"},
    {"screen-shot", "screen-shot"},
    {"lightshot", "lightshot"},
    {"prtscr", "prtscr"},
    {"screenshot_", "screenshot_"},
};
// At 0.2 this is the heaviest filename rule, but it applies to images alone.
constexpr std::string_view kFilenameCategories10[] = {"images"};
// Prefixes ending in "_" ("img_", "dsc_", "pxl_") are not held to a boundary on the right, so
// "img_0001" hits. "photo_" is tried before "photo", but both give the same label and weight.
constexpr Keyword kFilename11[] = {
    {"img_", "img_"},
    {"dsc_", "dsc_"},
    {"dscn", "dscn"},
    {"pxl_", "pxl_"},
    {"dcim", "dcim"},
    {"mvimg", "mvimg"},
    {"photo_", "photo_"},
    {"photo", "photo"},
    {"photos", "photos"},
    {"φωτο", "φωτο"},
    {"φωτογραφια", "φωτογραφια"},
    {"φωτογραφιες", "φωτογραφιεσ"},
    {"image_", "image_"},
    {"camera_", "camera_"},
    {"gopr", "gopr"},
};
// Images only; Scans is the image rule that also covers pdf.
constexpr std::string_view kFilenameCategories11[] = {"images"};
// Several short entries per line; order within the list still only matters for which keyword is
// reported, since all give the same label.
constexpr Keyword kFilename12[] = {
    {"logo", "logo"},         {"logos", "logos"}, {"λογοτυπο", "λογοτυπο"},
    {"λογοτυπα", "λογοτυπα"}, {"brand", "brand"}, {"favicon", "favicon"},
    {"banner", "banner"},     {"icon_", "icon_"}, {"avatar", "avatar"},
};
// This is the only rule of either table that names the design category.
constexpr std::string_view kFilenameCategories12[] = {"images", "design"};
// "4k_" here and "4k" in Movies can both hit a name such as "4k_city.jpg". Both weigh 0.14, so the
// tie goes to Wallpapers (rule 13, before Movies at rule 15). In practice this rule is images-only
// and Movies is videos-only, so for one file at most one of them passes its category check.
constexpr Keyword kFilename13[] = {
    {"wallpaper", "wallpaper"},     {"wallpapers", "wallpapers"}, {"background", "background"},
    {"backgrounds", "backgrounds"}, {"ταπετσαρια", "ταπετσαρια"}, {"4k_", "4k_"},
    {"desktop_bg", "desktop_bg"},   {"ultrawide", "ultrawide"},
};
// Images only, weight 0.14.
constexpr std::string_view kFilenameCategories13[] = {"images"};
// "scan" precedes "scan_" and "document_scan", so those later entries decide only where "scan"
// misses.
constexpr Keyword kFilename14[] = {
    {"scan", "scan"},         {"scans", "scans"}, {"scanned", "scanned"},   {"σαρωση", "σαρωση"},
    {"σαρωσεις", "σαρωσεισ"}, {"scan_", "scan_"}, {"scanner_", "scanner_"}, {"document_scan", "document_scan"},
};
// Images and PDFs: both photographed and PDF scans qualify.
constexpr std::string_view kFilenameCategories14[] = {"images", "pdf"};
// Release and resolution tags; "4k" has no trailing punctuation and so needs a boundary on both
// sides, unlike the Wallpapers entry "4k_".
constexpr Keyword kFilename15[] = {
    {"1080p", "1080p"},   {"720p", "720p"},       {"2160p", "2160p"},   {"bluray", "bluray"}, {"brrip", "brrip"},
    {"webrip", "webrip"}, {"web-dl", "web-dl"},   {"x264", "x264"},     {"x265", "x265"},     {"hdrip", "hdrip"},
    {"ταινια", "ταινια"}, {"ταινιες", "ταινιεσ"}, {"movie", "movie"},   {"movies", "movies"}, {"4k", "4k"},
    {"uhd", "uhd"},       {"remux", "remux"},     {"dvdrip", "dvdrip"}, {"hevc", "hevc"},
};
// Videos only, weight 0.14.
constexpr std::string_view kFilenameCategories15[] = {"videos"};
// Camera-style prefixes ending in "_" or "-", so "vid_0001" hits. "gopro" sits here while "gopr"
// is a Photos keyword, and the two category lists (videos, images) keep them apart.
constexpr Keyword kFilename16[] = {
    {"vid_", "vid_"}, {"vid-", "vid-"},   {"video_", "video_"},         {"gopro", "gopro"},
    {"mvi_", "mvi_"}, {"clip_", "clip_"}, {"recording_", "recording_"},
};
// At 0.12 this is the lowest weight in either table, so most other hits on the same video outweigh
// it.
constexpr std::string_view kFilenameCategories16[] = {"videos"};
// Teaching material named in English and Greek, singular and plural.
constexpr Keyword kFilename17[] = {
    {"tutorial", "tutorial"},   {"tutorials", "tutorials"}, {"lesson", "lesson"},     {"lessons", "lessons"},
    {"μαθημα", "μαθημα"},       {"μαθηματα", "μαθηματα"},   {"course", "course"},     {"courses", "courses"},
    {"σεμιναριο", "σεμιναριο"}, {"σεμιναρια", "σεμιναρια"}, {"webinar", "webinar"},   {"webinars", "webinars"},
    {"lecture", "lecture"},     {"διαλεξη", "διαλεξη"},     {"workshop", "workshop"}, {"masterclass", "masterclass"},
};
// This is the only rule that reaches both the videos category and the document categories.
constexpr std::string_view kFilenameCategories17[] = {"videos", "documents", "pdf"};
// Episode-style names; "broadcast" and "episode" rely on the audio-only category list to keep them
// off videos.
constexpr Keyword kFilename18[] = {
    {"podcast", "podcast"}, {"podcasts", "podcasts"}, {"επεισοδιο", "επεισοδιο"}, {"επεισοδια", "επεισοδια"},
    {"episode", "episode"}, {"episodes", "episodes"}, {"broadcast", "broadcast"}, {"εκπομπη", "εκπομπη"},
};
// Audio only.
constexpr std::string_view kFilenameCategories18[] = {"audio"};
// "recording" overlaps the Personal prefix "recording_", but the category lists (audio here,
// videos there) mean a single file passes only one of them.
constexpr Keyword kFilename19[] = {
    {"recording", "recording"},
    {"recordings", "recordings"},
    {"ηχογραφηση", "ηχογραφηση"},
    {"ηχογραφησεις", "ηχογραφησεισ"},
    {"voice memo", "voice memo"},
    {"voice", "voice"},
    {"memo", "memo"},
    {"audio_record", "audio_record"},
    {"call_recording", "call_recording"},
    {"φωνητικο", "φωνητικο"},
};
// Audio only, same weight as Podcast (0.15), which comes first and wins a tie.
constexpr std::string_view kFilenameCategories19[] = {"audio"};
// Broad words such as "update", "package" and "patch" are limited by the category list, so a
// document named "update notes.pdf" gets nothing from this rule.
constexpr Keyword kFilename20[] = {
    {"setup", "setup"},
    {"setups", "setups"},
    {"installer", "installer"},
    {"installers", "installers"},
    {"install", "install"},
    {"installation", "installation"},
    {"installations", "installations"},
    {"installing", "installing"},
    {"installed", "installed"},
    {"uninstaller", "uninstaller"},
    {"uninstall", "uninstall"},
    {"reinstall", "reinstall"},
    {"portable", "portable"},
    {"standalone", "standalone"},
    {"patcher", "patcher"},
    {"patch", "patch"},
    {"updater", "updater"},
    {"update", "update"},
    {"upgrade", "upgrade"},
    {"driver", "driver"},
    {"drivers", "drivers"},
    {"package", "package"},
    {"packages", "packages"},
    {"pkg", "pkg"},
    {"wizard", "wizard"},
    {"deploy", "deploy"},
    {"deployment", "deployment"},
    {"redist", "redist"},
    {"redistributable", "redistributable"},
    {"distributable", "distributable"},
    {"εγκατασταση", "εγκατασταση"},
    {"εγκαταστασεις", "εγκαταστασεισ"},
    {"εγκαταστατης", "εγκαταστατησ"},
    {"εγκαταστατες", "εγκαταστατεσ"},
    {"προγραμμα εγκαταστασης", "προγραμμα εγκαταστασησ"},
    {"οδηγος εγκαταστασης", "οδηγοσ εγκαταστασησ"},
    {"ενημερωση", "ενημερωση"},
    {"ενημερωσεις", "ενημερωσεισ"},
    {"αναβαθμιση", "αναβαθμιση"},
    {"αναβαθμισεις", "αναβαθμισεισ"},
    {"απεγκατασταση", "απεγκατασταση"},
};
// Applies to executables, archives and disk images, weight 0.16.
constexpr std::string_view kFilenameCategories20[] = {"executables", "archives", "disk_images"};
// "extension" and "library" are generic, but the rule reaches only executables and archives.
constexpr Keyword kFilename21[] = {
    {"dll", "dll"},
    {"dlls", "dlls"},
    {"libraries", "libraries"},
    {"library", "library"},
    {"directx", "directx"},
    {"vcredist", "vcredist"},
    {"runtime", "runtime"},
    {"runtimes", "runtimes"},
    {"plugin", "plugin"},
    {"plugins", "plugins"},
    {"codec", "codec"},
    {"codecs", "codecs"},
    {"extension", "extension"},
};
// Weight 0.14, below Installers' 0.16; a name like "directx redist" hits both ("directx" here,
// "redist" there).
constexpr std::string_view kFilenameCategories21[] = {"executables", "archives"};
// "export_" and "db_dump" end in or contain "_". "export_" is free of the boundary on its right,
// so "export_2" hits.
constexpr Keyword kFilename22[] = {
    {"backup", "backup"}, {"backups", "backups"},   {"αντιγραφο", "αντιγραφο"}, {"αντιγραφα", "αντιγραφα"},
    {"dump", "dump"},     {"snapshot", "snapshot"}, {"db_dump", "db_dump"},     {"export_", "export_"},
};
// Archives and data only.
constexpr std::string_view kFilenameCategories22[] = {"archives", "data"};

// 22 rules with weights from 0.12 to 0.2. When two rules hit with equal weight, their position
// here decides.
constexpr KeywordRule kFilenameRules[] = {
    {kFilename1, kFilenameCategories1, "Invoices", 0.18f},
    {kFilename2, kFilenameCategories2, "Resumes", 0.18f},
    {kFilename3, kFilenameCategories3, "Contracts", 0.18f},
    {kFilename4, kFilenameCategories4, "Reports", 0.15f},
    {kFilename5, kFilenameCategories5, "Finance", 0.15f},
    {kFilename6, kFilenameCategories6, "Certificates", 0.16f},
    {kFilename7, kFilenameCategories7, "Medical", 0.16f},
    {kFilename8, kFilenameCategories8, "Research", 0.16f},
    {kFilename9, kFilenameCategories9, "Manuals", 0.15f},
    {kFilename10, kFilenameCategories10, "Screenshots", 0.2f},
    {kFilename11, kFilenameCategories11, "Photos", 0.15f},
    {kFilename12, kFilenameCategories12, "Logos", 0.16f},
    {kFilename13, kFilenameCategories13, "Wallpapers", 0.14f},
    {kFilename14, kFilenameCategories14, "Scans", 0.15f},
    {kFilename15, kFilenameCategories15, "Movies", 0.14f},
    {kFilename16, kFilenameCategories16, "Personal", 0.12f},
    {kFilename17, kFilenameCategories17, "Educational", 0.14f},
    {kFilename18, kFilenameCategories18, "Podcast", 0.15f},
    {kFilename19, kFilenameCategories19, "Recordings", 0.15f},
    {kFilename20, kFilenameCategories20, "Installers", 0.16f},
    {kFilename21, kFilenameCategories21, "DLLs", 0.14f},
    {kFilename22, kFilenameCategories22, "Backups", 0.14f},
};

// Body-text phrases for invoices. "αφμ:" and "φπα:" end in a colon, so only their left side needs
// a boundary. "α.φ.μ" and "φ.π.α" have dots only inside and need boundaries on both sides.
// "invoice #" ends in "#", so text like "invoice #12" hits.
constexpr Keyword kContent1[] = {
    {"invoice number", "invoice number"},
    {"invoice no", "invoice no"},
    {"invoice #", "invoice #"},
    {"inv-", "inv-"},
    {"inv#", "inv#"},
    {"τιμολογιο", "τιμολογιο"},
    {"τιμολογια", "τιμολογια"},
    {"τιμολογιου", "τιμολογιου"},
    {"α.φ.μ", "α.φ.μ"},
    {"αφμ:", "αφμ:"},
    {"vat number", "vat number"},
    {"vat no", "vat no"},
    {"total due", "total due"},
    {"total payment", "total payment"},
    {"συνολο πληρωμης", "συνολο πληρωμησ"},
    {"καθαρη αξια", "καθαρη αξια"},
    {"φ.π.α", "φ.π.α"},
    {"φπα:", "φπα:"},
    {"bill to:", "bill to:"},
    {"amount due", "amount due"},
    {"payment receipt", "payment receipt"},
    {"αποδειξη πληρωμης", "αποδειξη πληρωμησ"},
    {"αποδειξη λιανικης", "αποδειξη λιανικησ"},
    {"swift/bic", "swift/bic"},
    {"subtotal", "subtotal"},
    {"tax amount", "tax amount"},
    {"payment terms", "payment terms"},
    {"order no", "order no"},
    {"ποσο πληρωμης", "ποσο πληρωμησ"},
};
// Spreadsheets are included, matching the filename Invoices rule apart from images.
constexpr std::string_view kContentCategories1[] = {"documents", "pdf", "spreadsheets"};
// Section headings typical of a CV. Multi-word phrases need each blank to match a blank in the
// text.
constexpr Keyword kContent2[] = {
    {"curriculum vitae", "curriculum vitae"},
    {"work experience", "work experience"},
    {"προυπηρεσια", "προυπηρεσια"},
    {"εργασιακη εμπειρια", "εργασιακη εμπειρια"},
    {"professional summary", "professional summary"},
    {"employment history", "employment history"},
    {"δεξιοτητες και εμπειρια", "δεξιοτητεσ και εμπειρια"},
    {"career objective", "career objective"},
    {"education and experience", "education and experience"},
    {"skills & experience", "skills & experience"},
    {"educational background", "educational background"},
    {"σπουδες και προυπηρεσια", "σπουδεσ και προυπηρεσια"},
    {"ατομικα στοιχεια", "ατομικα στοιχεια"},
    {"προσωπικα στοιχεια", "προσωπικα στοιχεια"},
};
// Documents and PDFs only.
constexpr std::string_view kContentCategories2[] = {"documents", "pdf"};
// Long clause-level phrases, so a hit here is far more specific than the single filename word
// "agreement".
constexpr Keyword kContent3[] = {
    {"this agreement is made", "this agreement is made"},
    {"entered into by and between", "entered into by and between"},
    {"employment agreement", "employment agreement"},
    {"service agreement", "service agreement"},
    {"lease agreement", "lease agreement"},
    {"non-disclosure agreement", "non-disclosure agreement"},
    {"contract agreement", "contract agreement"},
    {"hereby agree and covenant", "hereby agree and covenant"},
    {"parties to this agreement", "parties to this agreement"},
    {"συμβαση εργασιας", "συμβαση εργασιασ"},
    {"ιδιωτικο συμφωνητικο", "ιδιωτικο συμφωνητικο"},
    {"συμφωνητικο μισθωσης", "συμφωνητικο μισθωσησ"},
    {"μεταξυ των συμβαλλομενων", "μεταξυ των συμβαλλομενων"},
    {"οι κατωθι συμβαλλομενοι", "οι κατωθι συμβαλλομενοι"},
    {"confidentiality agreement", "confidentiality agreement"},
    {"οροι της συμβασης", "οροι τησ συμβασησ"},
    {"συμβατικες υποχρεωσεις", "συμβατικεσ υποχρεωσεισ"},
};
// Documents and PDFs only.
constexpr std::string_view kContentCategories3[] = {"documents", "pdf"};
// "abstract:", "keywords:", "arxiv:" and "doi.org/" end in punctuation, so anything may follow
// them: "doi.org/" hits text such as "doi.org/10.1000/x".
constexpr Keyword kContent4[] = {
    {"abstract:", "abstract:"},
    {"keywords:", "keywords:"},
    {"literature review", "literature review"},
    {"academic editor", "academic editor"},
    {"doi.org/", "doi.org/"},
    {"proceeding paper", "proceeding paper"},
    {"mdpi", "mdpi"},
    {"arxiv:", "arxiv:"},
    {"ieee transaction", "ieee transaction"},
    {"journal of", "journal of"},
    {"conference on", "conference on"},
    {"methodology", "methodology"},
    {"bibliography", "bibliography"},
    {"peer review", "peer review"},
    {"experimental results", "experimental results"},
    {"βιβλιογραφια", "βιβλιογραφια"},
    {"περιληψη", "περιληψη"},
};
// Documents and PDFs only.
constexpr std::string_view kContentCategories4[] = {"documents", "pdf"};
// Phrases shared with the filename Manuals rule ("user manual", "οδηγιες χρησης") score 0.2 here,
// against 0.15 from a name.
constexpr Keyword kContent5[] = {
    {"user manual", "user manual"},
    {"user guide", "user guide"},
    {"instruction manual", "instruction manual"},
    {"installation guide", "installation guide"},
    {"getting started guide", "getting started guide"},
    {"quick start guide", "quick start guide"},
    {"εγχειριδιο χρησης", "εγχειριδιο χρησησ"},
    {"οδηγιες χρησης", "οδηγιεσ χρησησ"},
    {"οδηγος εγκαταστασης", "οδηγοσ εγκαταστασησ"},
    {"troubleshooting", "troubleshooting"},
    {"operating instructions", "operating instructions"},
    {"maintenance guide", "maintenance guide"},
    {"οδηγιες λειτουργιας", "οδηγιεσ λειτουργιασ"},
};
// Documents and PDFs only.
constexpr std::string_view kContentCategories5[] = {"documents", "pdf"};
// "iban:" ends in a colon, unlike the filename keyword "iban", so here it is not held to a
// boundary on its right.
constexpr Keyword kContent6[] = {
    {"iban:", "iban:"},
    {"τραπεζικος λογαριασμος", "τραπεζικοσ λογαριασμοσ"},
    {"account balance", "account balance"},
    {"υπολοιπο λογαριασμου", "υπολοιπο λογαριασμου"},
    {"κινησεις λογαριασμου", "κινησεισ λογαριασμου"},
    {"statement of account", "statement of account"},
    {"bank statement", "bank statement"},
    {"μισθοδοτικη κατασταση", "μισθοδοτικη κατασταση"},
    {"εκκαθαριστικο σημειωμα", "εκκαθαριστικο σημειωμα"},
    {"βεβαιωση αποδοχων", "βεβαιωση αποδοχων"},
    {"income tax return", "income tax return"},
    {"annual revenue", "annual revenue"},
    {"cash flow", "cash flow"},
    {"φορολογικη δηλωση", "φορολογικη δηλωση"},
    {"χρηματοοικονομικη κατασταση", "χρηματοοικονομικη κατασταση"},
};
// Spreadsheets allowed, as in the filename Finance rule.
constexpr std::string_view kContentCategories6[] = {"documents", "pdf", "spreadsheets"};
// Wording found on certificates and diplomas, English and Greek.
constexpr Keyword kContent7[] = {
    {"certificate of completion", "certificate of completion"},
    {"certificate of achievement", "certificate of achievement"},
    {"hereby certified that", "hereby certified that"},
    {"has successfully completed", "has successfully completed"},
    {"πιστοποιητικο παρακολουθησης", "πιστοποιητικο παρακολουθησησ"},
    {"βεβαιωση παρακολουθησης", "βεβαιωση παρακολουθησησ"},
    {"βεβαιωση σπουδων", "βεβαιωση σπουδων"},
    {"degree of bachelor", "degree of bachelor"},
    {"master of science", "master of science"},
    {"πιστοποιητικο γεννησης", "πιστοποιητικο γεννησησ"},
    {"πιστοποιητικο οικογενειακης", "πιστοποιητικο οικογενειακησ"},
};
// Documents and PDFs only; images carry no extracted text in this table.
constexpr std::string_view kContentCategories7[] = {"documents", "pdf"};
// "diagnosis:", "διαγνωση:" and "patient name:" end in a colon, so a value may follow directly.
constexpr Keyword kContent8[] = {
    {"diagnosis:", "diagnosis:"},
    {"διαγνωση:", "διαγνωση:"},
    {"ιατρικη γνωματευση", "ιατρικη γνωματευση"},
    {"ιατρικη συνταγη", "ιατρικη συνταγη"},
    {"patient name:", "patient name:"},
    {"θεραπων ιατρος", "θεραπων ιατροσ"},
    {"ιατρικες εξετασεις", "ιατρικεσ εξετασεισ"},
    {"αποτελεσματα εξετασεων", "αποτελεσματα εξετασεων"},
    {"hospital discharge", "hospital discharge"},
    {"medical prescription", "medical prescription"},
    {"ιατρικο ιστορικο", "ιατρικο ιστορικο"},
    {"κλινικη εικονα", "κλινικη εικονα"},
    {"εργαστηριακες εξετασεις", "εργαστηριακεσ εξετασεισ"},
    {"θεραπευτικη αγωγη", "θεραπευτικη αγωγη"},
    {"ιατρικο σημειωμα", "ιατρικο σημειωμα"},
};
// Documents and PDFs only.
constexpr std::string_view kContentCategories8[] = {"documents", "pdf"};

// Content weights run from 0.2 to 0.22, at least as high as any filename weight. Each of the eight
// labels also appears in the filename table, so a file can hit the same label from its name and
// its text.
constexpr KeywordRule kContentRules[] = {
    {kContent1, kContentCategories1, "Invoices", 0.22f},    {kContent2, kContentCategories2, "Resumes", 0.22f},
    {kContent3, kContentCategories3, "Contracts", 0.22f},   {kContent4, kContentCategories4, "Research", 0.22f},
    {kContent5, kContentCategories5, "Manuals", 0.2f},      {kContent6, kContentCategories6, "Finance", 0.2f},
    {kContent7, kContentCategories7, "Certificates", 0.2f}, {kContent8, kContentCategories8, "Medical", 0.2f},
};
}  // namespace

// Returns a span over the whole static array; its length follows the array, so adding a rule needs
// no count changed here.
std::span<const KeywordRule> filename_keyword_rules() { return kFilenameRules; }
// Same as the filename accessor, over the content table.
std::span<const KeywordRule> content_keyword_rules() { return kContentRules; }

}  // namespace ordanex
