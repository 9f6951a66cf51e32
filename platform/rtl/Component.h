#pragma once

#include <vector>

#include "platform/rtl/Persistent.h"

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance,
};
using TComponentState = TSet<TComponentStateItem>;

// A named object with an owner. The owner frees its components when it is freed (last first);
// a name is empty or an identifier, unique among the owner's components without regard to letter
// case. Notification(component, opRemove) tells a component that another one is going away: the
// owner's components hear of every component the owner loses, and FreeNotification links two
// components of different owners so that each hears of the other's end. Override Notification to
// drop references; no reference survives its target.
//
// A component joins its owner inside TComponent's constructor, so the owner's
// Notification(component, opInsert) sees it as a plain TComponent.
//
// The owner frees its components in ~TComponent, after the destructors of its own subclasses have
// run; a subclass whose components need the whole owner while they go calls DestroyComponents()
// in its own destructor first.
class TComponent : public TPersistent
{
    KILNAR_CLASS(TComponent, TPersistent)
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    static void PublishProperties(TPublisher<TComponent>& p);

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int index) const;
    int ComponentIndex() const;
    // The owned component of that name (letter case ignored), nullptr for none or an empty name.
    TComponent* FindComponent(const QString& name) const;
    // Takes a component over (from its previous owner, if any).
    void InsertComponent(TComponent* component);
    // Gives a component up without freeing it; it has no owner afterwards.
    void RemoveComponent(TComponent* component);
    void DestroyComponents();
    void Destroying();

    const QString& Name() const { return name_; }
    // Raises EComponentError for a name that is no identifier or that another component of the
    // same owner bears; the name is unchanged then.
    virtual void SetName(const QString& name);
    qint32 Tag() const { return tag_; }
    void SetTag(qint32 tag) { tag_ = tag; }

    TComponentState ComponentState() const { return state_; }
    void SetDesigning(bool designing, bool setChildren = true);
    void SetAncestor(bool ancestor);
    // Loading brackets: Loading() sets csLoading, Loaded() is called when the component has been
    // read and clears it.
    void Loading() { state_.Include(csLoading); }
    virtual void Loaded();

    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);
    // Whether FreeNotification links this component to another.
    bool HasFreeNotifications() const { return !freeNotifies_.empty(); }
    virtual void Notification(TComponent* component, TOperation operation);

protected:
    virtual void ValidateRename(TComponent* component, const QString& curName, const QString& newName);
    virtual void ChangeName(const QString& newName) { name_ = newName; }

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    void RemoveNotification(TComponent* component);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    QString name_;
    qint32 tag_ = 0;
    TComponentState state_;
};

// A name the library accepts for a component: a letter or underscore, then letters, digits and
// underscores (ASCII).
bool IsValidIdent(const QString& name);
