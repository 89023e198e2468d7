// The reference-counting base of the model's public objects and the smart pointer that holds them.
//
// Every public object of the model derives from TXLSObject. A counted object (a workbook, a range
// made by Item) lives as long as references to it and frees itself with the last one; an
// uncounted object (the sheet collection, a sheet, a sheet's whole-sheet range) belongs to its
// owner, and taking or dropping a reference to it does nothing at all.
#pragma once

#include <cstdint>
#include <utility>

namespace xls {

class TXLSObject {
public:
    TXLSObject(const TXLSObject&) = delete;
    TXLSObject& operator=(const TXLSObject&) = delete;
    TXLSObject(TXLSObject&&) = delete;
    TXLSObject& operator=(TXLSObject&&) = delete;

    // The reference protocol: the new count, or -1 for an uncounted object (nothing changes).
    int AddRef() {
        if (!FCounted) {
            return -1;
        }
        return ++FRefCount;
    }
    // Drops one reference; the object frees itself when the count reaches 0. Answers the count
    // left, or -1 for an uncounted object.
    int Release() {
        if (!FCounted) {
            return -1;
        }
        const int left = --FRefCount;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    bool Counted() const { return FCounted; }
    int RefCount() const { return FRefCount; }

    virtual ~TXLSObject() = default;

protected:
    explicit TXLSObject(bool counted) : FCounted(counted) {}

private:
    bool FCounted;
    int FRefCount = 0;
};

// A reference to a TXLSObject (or an interface derived from it): takes a reference when it starts
// holding an object and drops it when it lets go. Holding an uncounted object costs nothing.
template <class T> class TXLSRef {
public:
    TXLSRef() = default;
    TXLSRef(std::nullptr_t) {}
    explicit TXLSRef(T* object) : FObject(object) { Acquire(); }
    TXLSRef(const TXLSRef& other) : FObject(other.FObject) { Acquire(); }
    TXLSRef(TXLSRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    template <class U>
    TXLSRef(const TXLSRef<U>& other) // NOLINT(google-explicit-constructor): upcast like a pointer
        : FObject(other.Get()) {
        Acquire();
    }
    template <class U>
    TXLSRef(TXLSRef<U>&& other) // NOLINT(google-explicit-constructor): upcast like a pointer
        : FObject(other.Detach()) {}
    ~TXLSRef() { Drop(); }

    TXLSRef& operator=(TXLSRef other) noexcept {
        std::swap(FObject, other.FObject);
        return *this;
    }

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    T& operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }

    void Reset() { TXLSRef().Swap(*this); }
    void Swap(TXLSRef& other) noexcept { std::swap(FObject, other.FObject); }
    // Gives up the pointer without dropping its reference (the caller takes it over).
    T* Detach() { return std::exchange(FObject, nullptr); }

    friend bool operator==(const TXLSRef& a, const TXLSRef& b) { return a.FObject == b.FObject; }
    friend bool operator==(const TXLSRef& a, std::nullptr_t) { return a.FObject == nullptr; }

private:
    void Acquire() {
        if (FObject != nullptr) {
            (void)FObject->AddRef();
        }
    }
    void Drop() {
        if (FObject != nullptr) {
            (void)std::exchange(FObject, nullptr)->Release();
        }
    }
    T* FObject = nullptr;
};

// The one place where counted objects are made: a new object of T, held by its first reference.
template <class T, class... Args> TXLSRef<T> MakeCounted(Args&&... args) {
    return TXLSRef<T>(new T(std::forward<Args>(args)...));
}

} // namespace xls
