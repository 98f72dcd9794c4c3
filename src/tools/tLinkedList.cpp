#include "tLinkedList.h"

tListItemBase::~tListItemBase()
{
    Remove();
}

void tListItemBase::Insert(tListItemBase *&anchor)
{
    Remove();
    next_ = anchor;
    anchor = this;
    anchor_ = &anchor;
    if (next_)
        next_->anchor_ = &next_;
}

void tListItemBase::Remove()
{
    if (!anchor_)
        return;
    *anchor_ = next_;
    if (next_)
        next_->anchor_ = anchor_;
    next_ = nullptr;
    anchor_ = nullptr;
}

int tListItemBase::Len() const
{
    int n = 0;
    for (const tListItemBase *item = this; item; item = item->next_)
        ++n;
    return n;
}

tListItemBase *tListItemBase::SortChain(tListItemBase *first,
                                        int (*compare)(const tListItemBase *, const tListItemBase *))
{
    if (!first || !first->next_)
        return first;

    // find the middle: one pointer advances by one, the other by two
    tListItemBase *slow = first;
    tListItemBase *fast = first->next_;
    while (fast && fast->next_)
    {
        slow = slow->next_;
        fast = fast->next_->next_;
    }
    tListItemBase *second = slow->next_;
    slow->next_ = nullptr;

    first = SortChain(first, compare);
    second = SortChain(second, compare);

    // merge: each second-half item goes in front of the first first-half item
    // that does not belong before it (ties: the second-half item goes first)
    tListItemBase *head = nullptr;
    tListItemBase **tail = &head;
    while (first && second)
    {
        if (compare(first, second) > 0)
        {
            *tail = first;
            first = first->next_;
        }
        else
        {
            *tail = second;
            second = second->next_;
        }
        tail = &(*tail)->next_;
    }
    *tail = first ? first : second;
    return head;
}

void tListItemBase::Sort(int (*compare)(const tListItemBase *a, const tListItemBase *b))
{
    tListItemBase **anchor = anchor_;
    tListItemBase *sorted = SortChain(this, compare);

    // restore the back links along the new order
    if (anchor)
    {
        *anchor = sorted;
        tListItemBase **link = anchor;
        for (tListItemBase *item = sorted; item; item = item->next_)
        {
            item->anchor_ = link;
            link = &item->next_;
        }
    }
}
