// The registry's classes root, kept in a file. Every change is one locked
// read-modify-write with an atomic replace, so concurrent writers in other
// processes never see or leave half a file.
//
// Location: $KALMENO_REGISTRY, else $XDG_CONFIG_HOME/kalmeno/registry, else
// $HOME/.config/kalmeno/registry.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"

namespace ka::registry {

// Key paths are relative to the classes root and use "\" as separator
// ("CLSID\{...}\InprocServer32"); names compare without regard to ASCII case.
// Value name "" is the key's unnamed value. All texts are UTF-8.

struct Key {
  std::map<std::string, std::string> values;  // name -> data (text values only)
  std::vector<std::string> order;             // subkeys in creation order
};

KA_PLATFORM_API std::string Location();

// Read-only look-ups. A missing key or value is REGDB_E_KEYMISSING; an
// unreadable file REGDB_E_READREGDB.
KA_PLATFORM_API HRESULT GetValue(const std::string& key, const std::string& name, std::string* data);
KA_PLATFORM_API bool KeyExists(const std::string& key);
KA_PLATFORM_API HRESULT SubKeys(const std::string& key, std::vector<std::string>* names);

// One edit session: the file is locked, read, changed through the view and
// written back whole when the function returns S_OK (nothing is written on
// failure). Paths longer than 255 characters, empty names and control
// characters are refused with E_INVALIDARG. The file format is in
// docs/registry.md.
class Edit {
 public:
  virtual ~Edit() = default;
  // Creates the key and its parents.
  virtual HRESULT CreateKey(const std::string& key) = 0;
  // Creates the key and its parents when missing.
  virtual HRESULT SetValue(const std::string& key, const std::string& name, const std::string& data) = 0;
  virtual HRESULT GetValue(const std::string& key, const std::string& name, std::string* data) = 0;
  virtual bool KeyExists(const std::string& key) = 0;
  virtual HRESULT SubKeys(const std::string& key, std::vector<std::string>* names) = 0;
  // Deletes a key that has no subkeys (REGDB_E_WRITEREGDB when it has some).
  // Deleting a missing key answers REGDB_E_KEYMISSING, here and below.
  virtual HRESULT DeleteKey(const std::string& key) = 0;
  // Deletes a key with all its subkeys.
  virtual HRESULT DeleteTree(const std::string& key) = 0;
};
KA_PLATFORM_API HRESULT Change(const std::function<HRESULT(Edit&)>& body);

// Several look-ups as one: the file is read once, and every look-up this
// thread makes inside the body (GetValue, KeyExists, SubKeys) answers from
// that one snapshot, so that writers in other processes between two
// look-ups cannot make the answers disagree. Inside a Transaction, or a
// Read, the body runs on the view already open. Answers the body's status,
// or the failure to read the file.
KA_PLATFORM_API HRESULT Read(const std::function<HRESULT()>& body);

// Several changes as one: the file is locked and read once, every Change
// and every look-up made by this thread inside the body works on that one
// view, and the result is written back once when the body returns, whatever
// it answers (what the body did stays done, as it would have without the
// transaction, but other processes see the file before or after, never in
// between). Other threads and processes wait for the lock. A Transaction
// inside a Transaction joins it. Inside a transaction a Change that fails
// keeps the edits it made before failing.
KA_PLATFORM_API HRESULT Transaction(const std::function<HRESULT()>& body);

}  // namespace ka::registry

// ProgID <-> class identifier through the registry ("CLSID\{..}\ProgID" and
// "<ProgID>\CLSID").
KA_PLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);  // frees with CoTaskMemFree
KA_PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out);
KA_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
KA_PLATFORM_API int StringFromGUID2(REFGUID g, LPOLESTR buf, int cch);
KA_PLATFORM_API void* CoTaskMemAlloc(std::size_t n);
KA_PLATFORM_API void CoTaskMemFree(void* p);
