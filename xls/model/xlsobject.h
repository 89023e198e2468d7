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
        if (!counted_) {
            return -1;
        }
        return ++refCount_;
    }
    // Drops one reference; the object frees itself when the count reaches 0. Answers the count
    // left, or -1 for an uncounted object.
    int Release() {
        if (!counted_) {
            return -1;
        }
        const int left = --refCount_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    bool Counted() const { return counted_; }
    int RefCount() const { return refCount_; }

    virtual ~TXLSObject() = default;

protected:
    explicit TXLSObject(bool counted) : counted_(counted) {}

private:
    bool counted_;
    int refCount_ = 0;
};

// A reference to a TXLSObject (or an interface derived from it): takes a reference when it starts
// holding an object and drops it when it lets go. Holding an uncounted object costs nothing.
template <class T> class TXLSRef {
public:
    TXLSRef() = default;
    TXLSRef(std::nullptr_t) {}
    explicit TXLSRef(T* object) : object_(object) { Acquire(); }
    TXLSRef(const TXLSRef& other) : object_(other.object_) { Acquire(); }
    TXLSRef(TXLSRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    TXLSRef(const TXLSRef<U>& other) // NOLINT(google-explicit-constructor): upcast like a pointer
        : object_(other.Get()) {
        Acquire();
    }
    template <class U>
    TXLSRef(TXLSRef<U>&& other) // NOLINT(google-explicit-constructor): upcast like a pointer
        : object_(other.Detach()) {}
    ~TXLSRef() { Drop(); }

    TXLSRef& operator=(TXLSRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void Reset() { TXLSRef().Swap(*this); }
    void Swap(TXLSRef& other) noexcept { std::swap(object_, other.object_); }
    // Gives up the pointer without dropping its reference (the caller takes it over).
    T* Detach() { return std::exchange(object_, nullptr); }

    friend bool operator==(const TXLSRef& a, const TXLSRef& b) { return a.object_ == b.object_; }
    friend bool operator==(const TXLSRef& a, std::nullptr_t) { return a.object_ == nullptr; }

private:
    void Acquire() {
        if (object_ != nullptr) {
            (void)object_->AddRef();
        }
    }
    void Drop() {
        if (object_ != nullptr) {
            (void)std::exchange(object_, nullptr)->Release();
        }
    }
    T* object_ = nullptr;
};

// The one place where counted objects are made: a new object of T, held by its first reference.
template <class T, class... Args> TXLSRef<T> MakeCounted(Args&&... args) {
    return TXLSRef<T>(new T(std::forward<Args>(args)...));
}

} // namespace xls
