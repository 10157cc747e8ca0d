// The two factories of the class table: ClassFactory for ordinary classes
// and SingletonClassFactory, which keeps one instance per calling thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "interfaces/object_interfaces.h"
#include "library/frame/class_table.h"

namespace ka::frame {

class ClassFactory : public IClassFactory {
 public:
  explicit ClassFactory(CreateFn create) : create_(create) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  // Answers IUnknown and IClassFactory only.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  // Counts in the module lock count; the library never acts on it.
  HRESULT LockServer(BOOL lock) override;

 protected:
  virtual ~ClassFactory() = default;
  CreateFn create_;

 private:
  // Starts at 1: the class table's reference.
  std::atomic<ULONG> count_{1};
};

// The factory of one ordinary class: the same answers as ClassFactory, with
// the class's creation and construction in line instead of behind the
// function pointer (the call a host makes for every value it makes). The
// pointer is kept for the table and the tests that read it.
template <class T>
class ClassFactoryOf final : public ClassFactory {
 public:
  explicit ClassFactoryOf(CreateFn create) : ClassFactory(create) {}
  [[gnu::flatten]] HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    try {
      return Object<T>::Create(outer, riid, ppv);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~ClassFactoryOf() override = default;
};

// One instance per thread and class. The map holds one reference to each
// thread's instance, so every CreateInstance on that thread answers the same
// object until ReleaseUnusedInstance finds nobody else holding it.
class SingletonClassFactory final : public ClassFactory, public ISingleton {
 public:
  explicit SingletonClassFactory(CreateFn create) : ClassFactory(create) {}

  // Also answers ISingleton.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ClassFactory::AddRef(); }
  ULONG Release() override { return ClassFactory::Release(); }
  // Refuses aggregation for any interface identifier.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  // Drops the calling thread's instance when only the map holds it.
  HRESULT ReleaseUnusedInstance() override;

 private:
  ~SingletonClassFactory() override;

  // The object and its reference count right after construction; the
  // instance is unused when its count is back at that snapshot.
  struct Holder {
    IUnknown* object = nullptr;  // one counted reference (the identity)
    ULONG snapshot = 0;
  };
  struct Node {
    std::uint32_t threadId;
    Holder holder;
    Node* next;
    std::uint32_t hash;  // threadId >> 4
  };

  // Hash table of 17 buckets keyed by the 32-bit thread identifier. Nodes of
  // one bucket are kept in ascending hash order.
  class InstanceMap {
   public:
    static constexpr std::uint32_t kBuckets = 17;
    InstanceMap() = default;
    InstanceMap(const InstanceMap&) = delete;
    InstanceMap& operator=(const InstanceMap&) = delete;
    ~InstanceMap();

    Node* Find(std::uint32_t threadId) const;
    // Links a node made by the caller (node->threadId and holder set). When
    // the thread already has a node its holder is replaced instead, and the
    // replaced holder is handed back for the caller to release; the given
    // node is then freed.
    Holder Insert(Node* node);
    // Unlinks and answers the thread's holder (empty when none).
    Holder Remove(std::uint32_t threadId);
    // Unlinks every node and answers them as one chain (through next).
    Node* TakeAll();
    std::size_t Count() const { return count_; }

   private:
    static std::uint32_t Hash(std::uint32_t threadId) { return threadId >> 4; }
    static std::uint32_t Bucket(std::uint32_t threadId) { return Hash(threadId) % kBuckets; }

    std::array<Node*, kBuckets> buckets_{};
    std::size_t count_ = 0;
  };

  std::mutex lock_;
  InstanceMap map_;
};

}  // namespace ka::frame
