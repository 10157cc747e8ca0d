// The weighted overlay table: records of a raster, its percent influence,
// the field whose values are reclassified and a remap onto a common
// evaluation scale that the table owns. It is its own table (IGPValueTable
// on the plain value skeleton) and a geographic dataset made of its rasters.
//
// The work is split by subject: records and their operations here
// (weighted_overlay_table.cpp), default remaps (weighted_overlay_remaps.cpp),
// the text form and its file (weighted_overlay_text.cpp), validation and
// change of scale (weighted_overlay_validate.cpp), stream, XML, copy and
// compare (weighted_overlay_persist.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/host_tables.h"
#include "interfaces/ka_raster_tables.h"
#include "interfaces/ka_remap.h"
#include "interfaces/ka_utility.h"
#include "interfaces/ka_weighted_overlay.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/tables/raster_table_services.h"

namespace ka::values {

class GPKaWeightedOverlayTableType : public frame::Unknown,
                                     public GPDataType,
                                     public IGPValueTableType,
                                     public IGPKaWeightedOverlayTableType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaWeightedOverlayTableType;
  static constexpr char16_t kClassName[] = u"GPKaWeightedOverlayTableType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPValueTableType, IGPKaWeightedOverlayTableType>;

  GPKaWeightedOverlayTableType();

  // IGPDataType
  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;
  using GPDataType::get_ControlCLSID;
  using GPDataType::get_DisplayName;

  // IGPValueTableType: four fixed columns.
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT get_DataType(LONG column, IGPDataType** type) override;
  HRESULT get_ColumnWidth(LONG column, LONG* width) override;
  HRESULT get_DisplayName(LONG column, BSTR* name) override;
  HRESULT get_ControlCLSID(LONG column, CLSID* control) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
};

// The data type of a column (made anew on each request) and its caption;
// E_FAIL above column 3.
[[nodiscard]] HRESULT WeightedOverlayColumnType(LONG column, IGPDataType** type);
std::u16string WeightedOverlayColumnName(LONG column);

class GPKaWeightedOverlayTable : public frame::Unknown,
                                 public GPValue,
                                 public IDEGeoDataset,
                                 public IGPValueTable,
                                 public IGPValueTableEdit,
                                 public IGPKaWeightedOverlayTablePS,
                                 public IGPKaWeightedOverlayTable,
                                 public IGPKaValueTablePS,
                                 public IGPKaGeoValueTablePS,
                                 public IGPRasterValueTablePS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaWeightedOverlayTable;
  static constexpr char16_t kClassName[] = u"GPKaWeightedOverlayTable";
  using Interfaces =
      InterfaceList<IGPValue, IClone, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize, IDEGeoDataset,
                    IGPValueTable, IGPValueTableEdit, IGPKaWeightedOverlayTablePS, IGPKaWeightedOverlayTable,
                    IGPKaValueTablePS, IGPKaGeoValueTablePS, IGPRasterValueTablePS>;

  // Record counts a stream may claim are checked against what it can hold:
  // a record takes at least its four 16-byte class identifiers.
  static constexpr std::uint64_t kMinStreamRecordBytes = 4 * 16;

  GPKaWeightedOverlayTable();

  // Error objects name the table and the help file.
  const char16_t* GetErrorSource() override { return u"\"zelvarKalmeno.GPKaWeightedOverlayTable\""; }
  const char16_t* GetErrorHelpFile() override { return u"\"zelvarKalmeno.hlp\""; }

  // IGPValue
  HRESULT IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT Empty() override;
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;
  using GPValue::get_DataType;

  // IClone
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

  // IDEGeoDataset
  HRESULT get_Extent(IEnvelope** extent) override;
  HRESULT put_Extent(IEnvelope* extent) override;
  HRESULT get_SpatialReference(ISpatialReference** sr) override;
  HRESULT put_SpatialReference(ISpatialReference* sr) override;

  // IGPValueTable (the remaining slots are the table's own operations below)
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
  HRESULT AddRecord(IArray* values) override;
  HRESULT GetRecord(LONG record, IArray** values) override;

  // IGPValueTableEdit: the record operations beyond IGPValueTable's slots.
  HRESULT get_DataType(LONG column, IGPDataType** type) override;
  HRESULT InsertRecord(LONG position, IArray* values) override;
  HRESULT ReplaceRecord(LONG position, IArray* values) override;
  HRESULT RemoveValue(IGPValue* value) override;

  // IGPKaWeightedOverlayTable (and the IGPValueTable slots of the same names)
  HRESULT AddRasterField(IGPValue* raster, IGPValue* field) override;
  HRESULT RemoveRecord(LONG record) override;
  HRESULT GetValue(LONG record, LONG column, IGPValue** value) override;
  HRESULT SetValue(LONG record, LONG column, IGPValue* value) override;
  HRESULT get_RecordCount(LONG* count) override;
  HRESULT get_EvaluationScale(IGPEvaluationScale** scale) override;
  HRESULT ChangeEvaluationScale(IGPEvaluationScale* oldScale, IGPEvaluationScale* newScale) override;
  HRESULT get_InfluenceSum(LONG* sum) override;
  HRESULT Reset() override;

  // IGPKaWeightedOverlayTablePS
  HRESULT EnsureRemap(IGPValue* raster, IGPValue* field, IGPValue* remap) override;
  HRESULT Validate(IGPKaWeightedOverlayTable* table, IGPMessages* messages) override;
  HRESULT LoadFromFile(BSTR path, BSTR* description) override;
  HRESULT SaveToFile(BSTR path) override;
  HRESULT AppendRecord(IGPValue* raster, IGPValue* field, IGPValue* influence, IGPValue* remap) override;
  HRESULT MoveRecord(LONG from, LONG to) override;
  HRESULT putref_HostObject(IUnknown* object) override;

  // IGPKaValueTablePS
  HRESULT get_IsValueTable(VARIANT_BOOL* isTable) override;
  HRESULT QueryFirstRaster(BSTR* path) override;
  // IGPKaGeoValueTablePS
  HRESULT put_ExtentMode(LONG mode) override;
  HRESULT get_ExtentMode(LONG* mode) override;
  HRESULT GetGeoDatasets(IArray** datasets) override;
  // IGPRasterValueTablePS
  HRESULT put_CellSizeMode(LONG mode) override;
  HRESULT get_CellSizeMode(LONG* mode) override;
  HRESULT GetCellSize(ISpatialReference* sr, double* size) override;

 protected:
  const IID& MainInterfaceId() override { return IGPKaWeightedOverlayTable::iid; }

 private:
  struct Record {
    bool remapUnchecked = false;
    ComPtr<IGPValue> raster;
    ComPtr<IGPValue> influence;
    ComPtr<IGPValue> field;
    ComPtr<IGPKaRemap> remap;
    std::u16string key;  // upper-cased raster and field texts, for the duplicate check
  };

  // ---- records (weighted_overlay_table.cpp)
  bool HasRecord(LONG position) const { return position >= 0 && static_cast<std::size_t>(position) < records_.size(); }
  static std::u16string KeyOf(IGPValue* raster, IGPValue* field);
  void IndexRecord(Record& record);
  void UnindexRecord(const Record& record);
  void DropRecords();
  // The append step: all four present; a repeated raster and field pair is
  // not added.
  [[nodiscard]] HRESULT Append(IGPValue* raster, IGPValue* field, IGPValue* influence, IGPValue* remap);
  // Reads the raster, field and remap of a record array (AddRecord's steps
  // 2, 3 and 5).
  [[nodiscard]] HRESULT RecordParts(IArray* values, LONG count, ComPtr<IGPValue>* raster, ComPtr<IGPValue>* field,
                                    ComPtr<IGPValue>* remap);
  // A record array's element as a value (none when it is no value).
  static ComPtr<IGPValue> ElementValue(IArray* values, LONG index);
  std::vector<IGPValue*> Rasters() const;
  // A new host double value, set to `value` when given.
  [[nodiscard]] static HRESULT NewInfluence(const double* value, ComPtr<IGPValue>* influence);
  static double InfluenceOf(IGPValue* influence);

  // ---- default remaps (weighted_overlay_remaps.cpp)
  // The raster admission check of AddRecord: its first band holds classes.
  // A raster that cannot be opened now is told apart: a whole record (its
  // remap given, as stored tables and imported models give it) is kept
  // with it, and Validate reports it.
  enum class RasterState { Admitted, Refused, Absent };
  static RasterState StateOfRaster(IGPValue* raster);
  // The raster's field by name, or a new numeric field of that name.
  [[nodiscard]] static HRESULT FieldFor(IGPValue* raster, std::u16string_view name, bool numericWhenMissing,
                                        ComPtr<IGPValue>* field);
  [[nodiscard]] HRESULT DefaultRemap(IGPValue* raster, IGPValue* field, ComPtr<IGPValue>* remap);

  // ---- text form (weighted_overlay_text.cpp)
  [[nodiscard]] HRESULT ParseText(std::u16string_view text, IGPMessage** message);
  // The text of records under a scale's numbers.
  struct TextScale {
    double min = 1, max = 9;
    LONG increment = 1;
    double restricted = 0;
  };
  TextScale CurrentTextScale() const;
  [[nodiscard]] static HRESULT WriteText(const std::vector<Record>& records, const TextScale& scale, BSTR* text);
  // While a text is read: the records the table held before it and the
  // scale they were written under. A text that fails answers the
  // invalid-value message of the table as it was, which names its text:
  // that text is written only then, from these.
  struct HeldText {
    std::vector<Record> records;
    TextScale scale;
  };
  const HeldText* held_ = nullptr;
  // One piece of the text as a record; `refused` is the raster's message
  // when the record's raster cannot be read.
  // `cuts` holds the pieces it cuts the record into, for the next record.
  struct RecordCuts;
  [[nodiscard]] HRESULT ParseRecord(std::u16string_view piece, IGPTokenizer* tokenizer, IGPDataType* rasterType,
                                    IGPDataType* fieldType, RecordCuts* cuts, IGPMessage** refused);

  // ---- rasters read by the last text (weighted_overlay_text.cpp)
  // A raster value a text made, kept as a copy with the file it named,
  // so that a later text naming the same unchanged file (same path, size,
  // modification time and file identity) copies it rather than opening the
  // file again; the fields found in it likewise.
  struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileKey&) const = default;
  };
  struct ReadRaster {
    std::u16string text;
    FileKey file;
    ComPtr<IGPValue> raster;
    // Field text -> field value, found by text in constant time: a text of
    // many records over one raster names many fields of it.
    std::unordered_map<std::u16string, ComPtr<IGPValue>> fields;
  };
  static bool FileKeyOf(std::u16string_view text, FileKey* key);
  ReadRaster* KeptRaster(std::u16string_view text, const FileKey& key);
  // By raster text, so that a text of many records finds each in constant time.
  using ReadRasters = std::unordered_map<std::u16string, ReadRaster>;
  ReadRasters readRasters_;           // what the last text read
  ReadRasters keptRasters_;           // what the text before read, while a text is read
  std::uint64_t readGeneration_ = 0;  // the class generation they were made under
  std::string readPolicy_;            // the local-data setting they were read under

  std::vector<Record> records_;
  std::unordered_map<std::u16string, std::size_t> keys_;  // key -> how many records hold it
  ComPtr<IGPEvaluationScale> scale_;
  tables::RasterTableModes modes_;
  ComPtr<IGPMessageBuilder> builder_;
  ComPtr<IGPKaUtilPS> utility_;
  ComPtr<IUnknown> hostObject_;
};

// An influence (a fraction of 1) in whole percents, as the text form
// writes it; the influence sum adds these.
LONG WholePercent(double influence);

// The scale validity rule: with m and M the truncated minimum and maximum
// and i the increment, i is not 0, k = (M - m) / i (integer division) is
// above 0, and k * i + m equals the maximum exactly.
bool ScaleIsValid(double min, double max, LONG increment);
bool ScaleIsValid(IGPEvaluationScale* scale);

// The scale code list: the step codes m, m + i, ... then trunc(restricted)
// and trunc(restricted - 1). Empty when the increment is 0 or the list
// would be longer than GPEvaluationScale::kMaxScaleValues.
std::vector<LONG> ScaleCodeList(IGPEvaluationScale* scale);

}  // namespace ka::values
