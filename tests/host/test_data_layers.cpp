// Raster and feature layers showing data elements, and field values.
#include <string>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

class Layers : public DataTest {};

// Runs the same checks over a raster layer and a feature layer: the path set as text comes back as
// text, the element behind it has the expected kind and name, and extent and spatial reference can
// be asked of the layer itself.
TEST_F(Layers, ShowTheirElementAndForwardItsExtent) {
  const DataFiles& f = Files();
  struct Case {
    const CLSID* clsid;
    std::string path;
    LONG kind;
    const char* name;
    // Left edge expected of the extent: the raster's origin, or the smallest x among the points of
    // the "points" layer.
    double xmin;
  };
  const Case cases[] = {
      {&CLSID_GPRasterLayer, f.raster, DataElementRasterDataset, "raster.tif", kRasterX0},
      {&CLSID_GPFeatureLayer, Join(f.gpkg, "points"), DataElementFeatureClass, "points", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new layer for each case, so nothing of the raster case can carry over into the feature
    // case.
    auto layer = Make<IGPValue>(*c.clsid);
    EXPECT_TRUE(QueryAs<IGPLayer>(layer.Get()));
    ASSERT_EQ(SetText(layer.Get(), c.path).code, 0);
    EXPECT_EQ(TextOf(layer.Get()), c.path);
    auto access = QueryAs<IGPLayerAccess>(layer.Get());
    ComPtr<IDataElement> e;
    ASSERT_EQ(access->get_DataElement(e.Put()), S_OK);
    LONG kind = -1;
    e->get_Kind(&kind);
    EXPECT_EQ(kind, c.kind);
    Bstr name;
    access->get_Name(name.Out());
    EXPECT_EQ(name.Utf8(), c.name);
    ComPtr<IEnvelope> env;
    // The question goes to the layer, not to the element e, so this shows that the layer passes on
    // the extent of what it holds.
    ASSERT_EQ(QueryAs<IDEGeoDataset>(layer.Get())->get_Extent(env.Put()), S_OK);
    double x0 = 0;
    env->get_XMin(&x0);
    EXPECT_DOUBLE_EQ(x0, c.xmin);
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(QueryAs<IGeoDataset>(layer.Get())->get_SpatialReference(sr.Put()), S_OK);
    EXPECT_TRUE(GEOUTIL_IsValidSpatialReference(sr.Get()));
  }
}

TEST_F(Layers, RefuseElementsOfAnotherKind) {
  const DataFiles& f = Files();
  auto layer = Make<IGPValue>(CLSID_GPFeatureLayer);
  // A raster path is valid data but the wrong kind for a feature layer. The refusal leaves the
  // layer without text or element, so the element and the extent are both answered with E_FAIL.
  EXPECT_NE(SetText(layer.Get(), f.raster).code, 0);
  EXPECT_EQ(TextOf(layer.Get()), "");
  auto access = QueryAs<IGPLayerAccess>(layer.Get());
  ComPtr<IDataElement> e;
  EXPECT_EQ(access->get_DataElement(e.Put()), E_FAIL);
  ComPtr<IEnvelope> env;
  EXPECT_EQ(QueryAs<IDEGeoDataset>(layer.Get())->get_Extent(env.Put()), E_FAIL);
  // Setting the element directly applies the same kind check as setting text, but reports it as
  // E_INVALIDARG. The feature class that follows is accepted and supplies the layer's text.
  EXPECT_EQ(access->putref_DataElement(Element(f.raster).Get()), E_INVALIDARG);
  ASSERT_EQ(access->putref_DataElement(Element(Join(f.shapeDir, "roads.shp")).Get()), S_OK);
  EXPECT_EQ(TextOf(layer.Get()), Join(f.shapeDir, "roads.shp"));
  // Null is a valid argument and empties the layer.
  ASSERT_EQ(access->putref_DataElement(nullptr), S_OK);
  VARIANT_BOOL empty = VARIANT_FALSE;
  layer->IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_TRUE);
}

TEST_F(Layers, CloneShowsACopyOfTheElement) {
  auto layer = Make<IGPValue>(CLSID_GPRasterLayer);
  ASSERT_EQ(SetText(layer.Get(), Files().raster).code, 0);
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(layer.Get())->Clone(copy.Put()), S_OK);
  ComPtr<IDataElement> a, b;
  QueryAs<IGPLayerAccess>(layer.Get())->get_DataElement(a.Put());
  ASSERT_EQ(copy.As<IGPLayerAccess>()->get_DataElement(b.Put()), S_OK);
  // The clone has to hold an element object of its own with the same path; IsEqual then compares
  // by content, so two distinct objects still count as equal.
  EXPECT_FALSE(SameObject(a.Get(), b.Get()));
  EXPECT_EQ(PathOf(a.Get()), PathOf(b.Get()));
  VARIANT_BOOL equal = VARIANT_FALSE;
  QueryAs<IClone>(layer.Get())->IsEqual(copy.Get(), &equal);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // A feature layer cannot take a raster layer's place.
  auto other = Make<IClone>(CLSID_GPFeatureLayer);
  EXPECT_EQ(other->Assign(copy.Get()), E_INVALIDARG);
}

class Fields : public DataTest {};

TEST_F(Fields, NameAliasAndType) {
  auto field = Make<IGPValue>(CLSID_Field);
  auto f = QueryAs<IGPField>(field.Get());
  ASSERT_TRUE(f);
  LONG type = -1;
  f->get_Type(&type);
  EXPECT_EQ(type, GPFieldTypeString);
  // Blanks around the name are dropped: "  Value " is stored, and given back as text, as "Value".
  ASSERT_EQ(SetText(field.Get(), "  Value ").code, 0);
  Bstr name;
  f->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "Value");
  EXPECT_EQ(TextOf(field.Get()), "Value");
  ASSERT_EQ(f->put_Type(GPFieldTypeInteger), S_OK);
  // A refused type changes nothing, so the integer type set just before is still there when it is
  // read again below.
  EXPECT_EQ(f->put_Type(9), E_INVALIDARG);
  EXPECT_EQ(f->put_Type(-1), E_INVALIDARG);
  f->get_Type(&type);
  EXPECT_EQ(type, GPFieldTypeInteger);
  ASSERT_EQ(f->put_AliasName(Bstr(u"The value").Get()), S_OK);
  // Empty text is answered with message code 893 and still clears the name, which makes the field
  // empty. Alias and type survive this, as the clone below shows, and a new name is enough to make
  // the field non-empty again.
  EXPECT_EQ(SetText(field.Get(), "").code, 893);
  VARIANT_BOOL empty = VARIANT_FALSE;
  field->IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_TRUE);
  ASSERT_EQ(f->put_Name(Bstr(u"COUNT").Get()), S_OK);
  field->IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_FALSE);

  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(field.Get())->Clone(copy.Put()), S_OK);
  auto g = copy.As<IGPField>();
  g->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "COUNT");
  g->get_AliasName(name.Out());
  EXPECT_EQ(name.Utf8(), "The value");
  g->get_Type(&type);
  EXPECT_EQ(type, GPFieldTypeInteger);
}

}  // namespace
}  // namespace ka::test
