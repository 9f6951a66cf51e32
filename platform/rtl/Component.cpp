/*
 * Implements ownership, naming and mutual notification of components. An owner holds its
 * components in a list and each component points back; Insert and Remove change both sides
 * together. News of a component joining or leaving spreads through Notification, down the owner's
 * tree and, across owners, along the links that FreeNotification makes in both directions.
 * Destruction marks the tree, tells the linked components, frees the owned ones and then leaves
 * the owner, in that order.
 */
#include "platform/rtl/Component.h"

#include <algorithm>

#include "platform/rtl/List.h"

bool IsValidIdent(const QString& name)
{
    if (name.isEmpty())
        return false;
    auto letter = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
    };
    // A digit may not come first: "Edit1" passes and "1Edit" fails.
    if (!letter(name[0]))
        return false;
    for (QChar c : name)
        if (!letter(c) && !(c.unicode() >= '0' && c.unicode() <= '9'))
            return false;
    return true;
}

void TComponent::PublishProperties(TPublisher<TComponent>& p)
{
    // The name is written by the streaming code itself, not as a property.
    p.String("Name", &TComponent::Name, &TComponent::SetName).Stored(false);
    p.Integer("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Marks the whole tree first, so that whoever is notified below can see from the state that it
    // is going away.
    Destroying();
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        // Taken off before the calls, and the list is read anew each time round, because a
        // Notification may change it.
        freeNotifies_.pop_back();
        // Drops the partner's link back, so it does not later notify a freed component.
        other->RemoveNotification(this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        TList::Error(QStringLiteral("List index out of bounds (%d)"), index);
    return components_[index];
}

int TComponent::ComponentIndex() const
{
    if (!owner_)
        return -1;
    auto& list = owner_->components_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int(it - list.begin());
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (TComponent* c : components_)
        if (c->name_.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    // Checked before anything moves: on a name clash the component stays with its previous owner.
    ValidateRename(component, QString(), component->name_);
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    Insert(component);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    // Sent while the component is still in the list, so it hears of its own removal as its
    // siblings do.
    Notification(component, opRemove);
    Remove(component);
}

void TComponent::Insert(TComponent* component)
{
    components_.push_back(component);
    component->owner_ = this;
}

void TComponent::Remove(TComponent* component)
{
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end())
        components_.erase(it);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* instance = components_.back();
        // Clears owner_ before the delete, so the component's destructor does not try to leave
        // this owner again.
        RemoveComponent(instance);
        delete instance;
    }
}

void TComponent::Destroying()
{
    // A marked component has already passed the mark on, so a second call need not walk the tree
    // again.
    if (state_.Contains(csDestroying))
        return;
    state_.Include(csDestroying);
    for (TComponent* c : components_)
        c->Destroying();
}

void TComponent::SetName(const QString& name)
{
    // This comparison heeds letter case, so "edit1" can become "Edit1"; ValidateRename lets it
    // through because the component it finds is this one.
    if (name_ == name)
        return;
    if (!name.isEmpty() && !IsValidIdent(name))
        throw EComponentError(QStringLiteral("\"%1\" is not a valid component name").arg(name));
    if (owner_)
        owner_->ValidateRename(this, name_, name);
    else
        ValidateRename(nullptr, name_, name);
    ChangeName(name);
}

void TComponent::ValidateRename(TComponent* component, const QString&, const QString& newName)
{
    // Also checked when a named component joins: no two components of an owner share a name.
    if (!component || newName.isEmpty())
        return;
    TComponent* other = FindComponent(newName);
    if (other && other != component)
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(newName));
}

void TComponent::SetDesigning(bool designing, bool setChildren)
{
    if (designing)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    if (setChildren)
        for (TComponent* c : components_)
            c->SetDesigning(designing, true);
}

void TComponent::SetAncestor(bool ancestor)
{
    if (ancestor)
        state_.Include(csAncestor);
    else
        state_.Exclude(csAncestor);
    for (TComponent* c : components_)
        c->SetAncestor(ancestor);
}

void TComponent::Loaded()
{
    state_.Exclude(csLoading);
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // Components of one owner already hear of each other through it and need no link.
    if (!owner_ || component->owner_ != owner_) {
        if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
            freeNotifies_.push_back(component);
            // Makes the link mutual. The partner calls back once, finds itself listed here, and
            // the recursion ends.
            component->FreeNotification(this);
        }
    }
    state_.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* component)
{
    auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), component);
    if (it != freeNotifies_.end())
        freeNotifies_.erase(it);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    RemoveNotification(component);
    component->RemoveNotification(this);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // The link goes first, since the other component may be freed right after this.
    if (operation == opRemove && component)
        RemoveFreeNotification(component);
    // A component may leave the list while it hears of another one.
    int i = ComponentCount() - 1;
    // Goes from the end and clamps the index after each call: if the call at index 4 leaves two
    // components, the walk goes on at 1.
    while (i >= 0) {
        components_[i]->Notification(component, operation);
        --i;
        if (i >= ComponentCount())
            i = ComponentCount() - 1;
    }
}
