#ifndef VX_TLINKEDLIST_H
#define VX_TLINKEDLIST_H

// Intrusive chains: each item carries its own link and enters a chain whose
// head is a pointer (usually a global). An item links itself at the HEAD, so
// a chain lists its items in the reverse order of their construction.
//
// Global items register themselves during static initialisation. The order of
// that initialisation across source files is unspecified, so no code may rely
// on the relative order of items defined in different files; where an order
// matters, sort the chain (Sort) or register from one place explicitly. Chain
// heads must be plain pointers that are constant-initialised to null (a
// namespace-scope `T* head = nullptr;` or a function-local static), so that
// they are valid before any item's constructor runs.

class tListItemBase
{
public:
    tListItemBase() : next_(nullptr), anchor_(nullptr) {}
    virtual ~tListItemBase();

    // takes the item out of its chain, then links it at the head of the chain
    // whose head pointer is anchor
    void Insert(tListItemBase *&anchor);

    // unlinks the item; an unlinked item is left alone
    void Remove();

    // number of items from this one to the end
    int Len() const;

    // merge sort of the chain that begins at this item; compare returns a
    // positive value when its first argument belongs before its second.
    // The item must be the chain's head (its anchor is the head pointer).
    void Sort(int (*compare)(const tListItemBase *a, const tListItemBase *b));

    tListItemBase *NextBase() const { return next_; }
    bool IsLinked() const { return anchor_ != nullptr; }

private:
    tListItemBase(const tListItemBase &) = delete;
    tListItemBase &operator=(const tListItemBase &) = delete;

    static tListItemBase *SortChain(tListItemBase *first,
                                    int (*compare)(const tListItemBase *, const tListItemBase *));

    tListItemBase *next_;
    tListItemBase **anchor_; // the link that points to this item
};

// An item of a chain of T. T derives from tListItem<T> as its first (or only)
// base, so that a T* and its chain link share one address: the chain head is
// a T* and is written through as the chain's link.
template <class T>
class tListItem : public tListItemBase
{
public:
    tListItem() = default;
    explicit tListItem(T *&anchor) { Insert(anchor); }
    ~tListItem() override { Remove(); }

    void Insert(T *&anchor) { tListItemBase::Insert(reinterpret_cast<tListItemBase *&>(anchor)); }

    T *Next() const { return static_cast<T *>(static_cast<tListItem<T> *>(NextBase())); }
};

#endif
