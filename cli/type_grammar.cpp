/*
 * Serves the help texts of the data types from two constant tables, one with a grammar entry per
 * type and one with the datasets that some of the examples need. The three functions only look
 * things up: one hands out the whole grammar table, one finds an entry by name, one finds the
 * datasets for a name. Entries are filled by position and their fields share one type, so two
 * texts in the wrong order still compile. The array sizes are written out: a surplus entry fails
 * to compile, but a size larger than the list leaves entries with empty names at the end.
 */
#include "cli/type_grammar.h"

#include <array>

#include "platform/bstr.h"

namespace ka::cli {

namespace {

// Brackets mark optional parts, "|" separates choices, capitals are
// keywords (read in any letter case), lower-case words stand for numbers,
// paths or texts.
constexpr std::array<TypeGrammar, 18> kGrammars{{
    {"GPKaNeighborhood", "the moving window of focal and block tools",
     "RECTANGLE [width [height [units]]]\n"
     "CIRCLE [radius [units]]\n"
     "ANNULUS [inner [outer [units]]]\n"
     "WEDGE [radius [start-angle [end-angle [units]]]]\n"
     "IRREGULAR rows columns row;row;...   (each row: columns numbers separated by blanks)\n"
     "IRREGULAR kernel-file\n"
     "WEIGHT rows columns row;row;...\n"
     "WEIGHT kernel-file\n"
     "LOWPASS\n"
     "HIGHPASS\n"
     "units: CELL | MAP | #   (# means CELL)",
     "An empty text reads as RECTANGLE. A number given as # or left out keeps what the host neighborhood holds for "
     "that shape (3 by 3 cells for a new value); units left out are cells. Sizes must be 0 or more; an annulus's inner "
     "radius must not exceed its outer one.",
     "RECTANGLE 5 5 CELL",
     "GPKaNeighborhood: TextType (FullContents | FileName), NeighborhoodType, NeighborhoodUnits (Cells | Map), then "
     "by shape RectangleWidth, RectangleHeight | CircleRadius | InnerRadius, OuterRadius | WedgeRadius, StartAngle, "
     "EndAngle | RowCount, ColumnCount, KernelMatrix",
     "The kernel file form takes the whole rest of the text as the path, blanks included; the file holds the column "
     "and row counts on its first line and one row of numbers a line (docs/kernel_files.md). A malformed number is "
     "error 10146."},
    {"GPKaRadius", "the search radius of an interpolation",
     "FIXED distance [minimum-count]\n"
     "VARIABLE [count [maximum-distance]]",
     "A new value is VARIABLE 12. FIXED needs a distance above 0; its minimum count is 0 when left out. VARIABLE "
     "counts 12 points when no count is given; a count must be 1 or more; the maximum distance is 0 (none) when left "
     "out.",
     "FIXED 500 3", "GPKaRadius: RadiusType (FIXED | VARIABLE), SearchCount, SearchDistance",
     "Keywords in any letter case. A distance of 0 or less, or a count below 1, is error 10146."},
    {"GPKaCellSize", "the cell size of an output raster",
     "MAXOF | MINOF\n"
     "width [height]\n"
     "dataset",
     "A new value is MAXOF. The height equals the width unless a second number is given; the text shows the width "
     "only.",
     "30", "GPKaCellSize: CellSizeType (MAXOF | MINOF | VALUE), CellHeight, CellWidth",
     "A word that is no number above 0 names a dataset whose cell size is taken. The text is split at blanks, so a "
     "path holding a blank cannot name a dataset."},
    {"GPKaRemap", "a reclassification: number or text records with a NoData mapping",
     "record;record;...\n"
     "number records:  from new | from to new | from NODATA | from to NODATA | NODATA new\n"
     "text records:    text new | 'text with blanks' new | text NODATA | NODATA new\n"
     "table-path       (a table with the remap's records)",
     "A new value holds no remap and shows the empty text. The text is read as number records first; when that "
     "fails, as text records.",
     "1 10;2 5 20;NODATA 0",
     "GPKaRemap: RoundingUse, RoundingOption, RoundingValue, then the object element GPKaRemap holding a "
     "GPKaNumberRemap or GPKaStringRemap",
     "Numbers are written with up to 17 significant digits. A record with 1 or more than 3 fields is error 10375, a "
     "bad number 10376, a new value that is not a whole number 10377. A text file named by the text (or given as "
     "@FILE on the command line, one record a line) holds the records."},
    {"GPKaSemiVariogram", "a semivariogram model for kriging",
     "model [lag [major-range partial-sill nugget]]\n"
     "model: SPHERICAL | CIRCULAR | EXPONENTIAL | GAUSSIAN | LINEAR | LINEARDRIFT | QUADRATICDRIFT\n"
     "lag: a number | #",
     "A lag left out or given as # is the default lag (shown as #). Range, sill and nugget come all three or not at "
     "all.",
     "Spherical 12.000000 100.000000 50.000000 0.000000",
     "GPKaSemiVariogram: VariogramType, Lag (# or a number), MajorRange, PartialSill, Nugget",
     "Model names in any letter case; the text shows them as Spherical, Circular, Exponential, Gaussian, Linear, "
     "LinearDrift, QuadraticDrift (None without a model) and the numbers with six decimals. An unknown model is "
     "error 10095; one or two of range, sill and nugget is error 10378. Quotes and parentheses around the text or its "
     "words are allowed."},
    {"GPEvaluationScale", "the output scale of a weighted overlay", "minimum maximum increment",
     "A new value is 1 9 1. An empty text changes nothing. The minimum and maximum are shown as whole numbers; the "
     "increment is a whole number.",
     "1 9 1", "GPEvaluationScale: ScaleMin, ScaleMax, ScaleIncrement",
     "Fewer than three numbers leave the value as it was and give the invalid-value message."},
    {"GPKaWeightedOverlayTable", "the weighted overlay table: rasters, influences, fields and remaps, with a scale",
     "(record; record; ...);minimum maximum increment\n"
     "record: 'raster' influence 'field' (entry; entry; ...;NODATA output)\n"
     "entry:  value output | 'value with blanks' output\n"
     "output: a number | Restricted | NODATA\n"
     "text-file   (a file holding such a text)",
     "A new table has no records and the scale 1 9 1. Influences are percents (whole numbers). Every record ends "
     "with a NODATA entry.",
     "('landuse.tif' 50 'Value' (1 1; 2 5; 3 9;NODATA NODATA); 'slope.tif' 50 'Value' (1 9; 2 Restricted; 3 1;NODATA "
     "NODATA));1 9 1",
     "GPKaWeightedOverlayTable: GPEvaluationScale (the scale), WOVTableArray (one array per record: raster, "
     "influence, field, remap)",
     "An empty text is error 893. A record whose raster cannot be made is dropped; the first of two records with the "
     "same raster and field is kept. Restricted stands for the scale minimum minus one."},
    {"GPKaWeightedSum", "the weighted sum table: rasters, fields and weights",
     "record;record;...\n"
     "record: raster field weight   (a value holding blanks in single quotes; # for a missing value)",
     "A new table has no records.", "landuse.tif Value 0.6;slope.tif Value 0.4",
     "GPKaWeightedSum: WOVTableArray (one array per record: raster, field, weight)",
     "Records, their text form and their reading are the host table base's; see the host's table services."},
    {"GPKaTopoFeatures", "the topographic inputs of a surface-building tool",
     "record;record;...\n"
     "record: feature-layer field type   (a value holding blanks in single quotes; # for a missing value)\n"
     "type: PointElevation | Contour | Stream | Sink | Boundary | Lake | Cliff | Exclusion | Coast",
     "A new value has no records.", "terrain.gpkg/contours elev Contour",
     "GPKaTopoFeatures: the host table base's record elements",
     "Records, their text form and their reading are the host table base's; see the host's table services."},
    {"GPKaHorizontalFactor", "the horizontal factor of a path-distance tool",
     "keyword [zero-factor [cut-angle [slope]]]   (kinds 1, 3 and 4)\n"
     "keyword [zero-factor [side-value]]          (kind 2)\n"
     "keyword table-file                          (kind 5)",
     "A new value is the host's default factor of kind 1. A parameter left out keeps what was last given for that "
     "kind, else the host's default.",
     "BINARY 1 45",
     "GPKaHorizontalFactor: HorizontalFactorType (the kind's keyword), then ZeroFactor, CutAngle | ZeroFactor, "
     "SideValue | ZeroFactor, CutAngle, Slope | Table",
     "The keywords of the five kinds are the host horizontal factor's. A cut angle outside 0 to 181 is error 10373. "
     "A table file name cannot hold a blank."},
    {"GPKaVerticalFactor", "the vertical factor of a path-distance tool",
     "keyword [zero-factor [low-cut [high-cut [slope]]]]   (kinds 1, 2, 3, 5, 6; kind 1 has no slope)\n"
     "keyword [low-cut [high-cut [power]]]                 (kinds 7, 8)\n"
     "keyword [low-cut [high-cut [power [power]]]]         (kinds 9 cos then sec, 10 sec then cos)\n"
     "keyword table-file                                   (kind 4)",
     "A new value is the host's default factor of kind 1. A parameter left out keeps what was last given for that "
     "kind, else the host's default.",
     "LINEAR 1 -30 30 0.0111",
     "GPKaVerticalFactor: VerticalFactorType (the kind's keyword), then the kind's parameters: ZeroFactor, "
     "LowCutAngle, HighCutAngle, Slope, Power, CosPower, SecPower | Table",
     "The keywords of the ten kinds are the host vertical factor's. A low cut angle outside -90 to 0 is error 10205, "
     "a high cut angle outside 0 to 90 is error 10203."},
    {"GPKaTimeConfiguration", "a period of time for solar radiation tools",
     "keyword                            (kind 1)\n"
     "keyword day start-time end-time    (kind 2, within a day)\n"
     "keyword year start-day end-day     (kind 3, days within a year)\n"
     "keyword year                       (kind 4, a whole year)",
     "A new value is the host's default configuration of kind 1. Days and years are whole numbers; times may have "
     "decimals.",
     "WITHINDAY 172 6 18",
     "GPKaTimeConfiguration: TimeConfigurationType (the kind's keyword), then WithinDay, WithinStartTime, "
     "WithinEndTime | MultiYear, MultiStartDay, MultiEndDay | WholeYear",
     "The keywords of the four kinds are the host time configuration's. A negative whole year is error 10143."},
    {"GPKaFuzzyFunction", "a fuzzy membership function",
     "keyword [number-1|# [number-2|#]]\n"
     "GAUSSIAN | SMALL | LARGE | NEAR   midpoint spread\n"
     "MSSMALL | MSLARGE                 mean-multiple deviation-multiple\n"
     "LINEAR                            minimum maximum",
     "A new value is MSSMALL 1 1. A number given as # or left out stays open, to be taken from the input raster.",
     "GAUSSIAN 10 0.5",
     "FuzzyFunctionType: FuzzyFunctionType (object), the two numbers under MidPoint, Spread | MeanMultiples, "
     "StdvMultiples | Minimum, Maximum, then EnableUpdateNum1, EnableUpdateNum2",
     "A negative spread or deviation multiple is error 10143; a mean multiple of 0 or less is error 10146."},
    {"GPKaExtractValues", "the extract values table: rasters and output field names",
     "record;record;...\n"
     "record: raster output-field-name   (a value holding blanks in single quotes)",
     "A new table has no records.", "landuse.tif lu;slope.tif sl",
     "GPKaExtractValues: GPKaExtractValues (one array per record: raster, output field name)",
     "Records, their text form and their reading are the host table base's; see the host's table services."},
    {"GPRasterCalculatorExpression", "a raster calculator statement with the model variables it names",
     "statement   (any text; a model variable is named \"%name%\")", "A new value holds the empty statement.",
     "\"%elevation%\" * 2", "GPRasterCalculatorExpression: Expression, Values (the variables, as a GPValues array)",
     "The statement is kept as given, never checked."},
    {"GPKaMapAlgebraExp", "a map algebra statement", "statement   (any text)", "A new value holds the empty statement.",
     "slope = Slope(elevation)", "GPKaMapAlgebraExp: MapAlgebraExpression",
     "The statement is kept as given, never checked; two statements that differ in letter case only are equal."},
    {"GPKaNumberRemap", "a reclassification of numbers",
     "record;record;...\n"
     "record: from new | from to new | from NODATA | from to NODATA | NODATA new\n"
     "table-path   (a table with the remap's records)",
     "A new value holds an empty remap.", "0 10 1;10 20 2;NODATA 0",
     "GPKaNumberRemap: RemapType (1), HasNoDataTo, NoDataValue, RemapArray (from, to, new value, mapping)",
     "Numbers are written with up to 17 significant digits. Parsing stops at the first bad record and keeps the "
     "records before it: 10375 a record of the wrong length, 10376 a bad number, 10377 a new value that is not a "
     "whole number."},
    {"GPKaStringRemap", "a reclassification of texts",
     "record;record;...\n"
     "record: text new | 'text with blanks' new | text NODATA | NODATA new\n"
     "table-path   (a table with the remap's records)",
     "A new value holds an empty remap; the empty text is an empty remap.", "oak 1;'red pine' 2;NODATA 0",
     "GPKaStringRemap: RemapType (2), HasNoDataTo, NoDataValue, RemapArray (text, new value, mapping)",
     "Double quotes, then parentheses, around the whole text are dropped. A record with three words is error 10375."},
}};

}  // namespace

// The datasets the examples of the table types name, in the working
// folder: integer rasters with a Value field, and a line layer with a
// numeric field elev.
constexpr std::array<ExampleData, 4> kExampleData{{
    {"GPKaWeightedOverlayTable", "landuse.tif slope.tif"},
    {"GPKaWeightedSum", "landuse.tif slope.tif"},
    {"GPKaExtractValues", "landuse.tif slope.tif"},
    {"GPKaTopoFeatures", "terrain.gpkg/contours"},
}};

// Compares the name exactly, letter case included, unlike FindTypeGrammar. A name typed by a user
// should therefore go through FindTypeGrammar first and the entry's own name be passed here:
// "GPKaWeightedSum" gives "landuse.tif slope.tif", while "gpkaweightedsum" gives nothing. The
// result is split at blanks by whoever uses it, so a path listed in the table cannot hold one.
// Nothing ties these rows to the example texts in the grammar table: when an example there names
// another file, the row here has to change with it, and a new example that names data needs a row
// of its own.
std::string_view ExampleDatasets(std::string_view name) {
  for (const ExampleData& d : kExampleData)
    if (d.name == name) return d.datasets;
  // Empty covers two cases that the caller cannot tell apart here: a known type whose example
  // names no data, such as GPKaRadius, and a name that is in neither table. FindTypeGrammar
  // separates them. The view returned here has a null data pointer, so it must be used with its
  // size and not handed on as a C string.
  return {};
}

// The span is a view of the table itself, not a copy. It takes its length from the array, so an
// added entry shows up without a change here, and it stays valid for the whole run because the
// table is constant data with static lifetime. Entries come in table order, from GPKaNeighborhood
// to GPKaStringRemap, which is not alphabetical; a caller that wants another order has to sort its
// own list. Within an entry the lines of the grammar text are separated by line feeds and the last
// line has none, so a printer adds the final one itself.
std::span<const TypeGrammar> TypeGrammars() { return kGrammars; }

// Walks the table from the front and returns the first match, so a second entry under the same
// name would never be found. The whole name has to match: "gpkacellsize" finds the GPKaCellSize
// entry, but "CellSize" finds none, as no prefix is added or dropped. Folding only ASCII letters
// is enough because the names in the table are plain ASCII. The loop variable must stay a
// reference: its address is what is returned, and with a copy the caller would get a pointer to a
// local that is gone. The pointer refers to the same entries that TypeGrammars hands out and is
// not to be freed.
const TypeGrammar* FindTypeGrammar(std::string_view name) {
  for (const TypeGrammar& g : kGrammars)
    if (EqualsNoCaseAscii(g.name, name)) return &g;
  // An unknown name is an ordinary answer here, not an error: nothing is thrown, and the caller
  // must test for null before reading a field. An empty name also ends here as long as the table's
  // size equals its number of entries, since an unfilled entry would have an empty name and match
  // it.
  return nullptr;
}

}  // namespace ka::cli
