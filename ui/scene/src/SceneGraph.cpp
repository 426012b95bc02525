/*
 * Keeps a tree of owned objects, an index from name to object, and revision numbers by which a
 * renderer can tell what to rebuild. Adding a child moves it in and gives its whole subtree new
 * ids, parent links and index entries; deleting takes the names out of the index before the
 * objects are destroyed. A change to a leaf is recorded on its parent group, while the scene's own
 * revision moves with every recorded change.
 */
#include "tarvelon/scene/SceneGraph.h"

#include <atomic>
#include <utility>

namespace tarvelon::scene {
namespace {

// Ids and revisions are unique across all scenes of the process, so a
// renderer's cache can never mistake an object of one scene for another's.
std::atomic<std::uint64_t> gNextId{1};
std::atomic<std::uint64_t> gNextRevision{1};

std::uint64_t NewId() {
    return gNextId.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ObjectKind::Axes),
                                                        ObjectData>,
                             AxesData>,
              "ObjectKind must list the kinds in the order of ObjectData");
static_assert(
    std::is_same_v<
        std::variant_alternative_t<static_cast<std::size_t>(ObjectKind::Polyline), ObjectData>,
        PolylineData>,
    "ObjectKind must list the kinds in the order of ObjectData");

static_assert(
    std::is_same_v<
        std::variant_alternative_t<static_cast<std::size_t>(ObjectKind::Points), ObjectData>,
        PointsData>,
    "ObjectKind must list the kinds in the order of ObjectData");

SceneObject MakeObject(std::string name, ObjectData data, Vec3f position) {
    SceneObject o;
    o.Name = std::move(name);
    o.Data = std::move(data);
    o.Position = position;
    return o;
}

Scene::Scene(std::string rootName) : root_(std::make_unique<SceneObject>()) {
    root_->Name = std::move(rootName);
    root_->Data = GroupData{};
    root_->Id = NewId();
    Bump(*root_);
    named_[root_->Name] = root_.get();
}

SceneObject& Scene::AddChild(SceneObject& parent, SceneObject child) {
    // The object moves to the heap first, so its address stays fixed when Children reallocates;
    // the index and the Parent links hold plain pointers to it.
    auto owned = std::make_unique<SceneObject>(std::move(child));
    SceneObject& added = *owned;
    added.Parent = &parent;
    added.Id = NewId();
    // A subtree moved in keeps its shape; its objects get ids of this scene.
    struct Adopt {
        Scene& s;
        void operator()(SceneObject& o) {
            // A name used twice leads to the object added last. Unnamed objects stay out of the
            // index.
            if (!o.Name.empty()) {
                s.named_[o.Name] = &o;
            }
            s.Bump(o);
            for (auto& c : o.Children) {
                // The children still point at the object their parent was moved from, so the link
                // is set anew at each level.
                c->Parent = &o;
                c->Id = NewId();
                (*this)(*c);
            }
        }
    };
    Adopt{*this}(added);
    parent.Children.push_back(std::move(owned));
    Bump(parent);
    return added;
}

void Scene::Forget(SceneObject& object) {
    if (!object.Name.empty()) {
        auto it = named_.find(object.Name);
        // With two objects named "A" the entry belongs to the later one; forgetting the earlier
        // one must leave it in place.
        if (it != named_.end() && it->second == &object) {
            named_.erase(it);
        }
    }
    for (auto& c : object.Children) {
        Forget(*c);
    }
}

void Scene::DeleteChildren(SceneObject& group) {
    if (group.Children.empty()) {
        return;
    }
    // The names go first, for the whole subtree: after the clear, their entries would point at
    // destroyed objects.
    for (auto& c : group.Children) {
        Forget(*c);
    }
    group.Children.clear();
    Bump(group);
}

void Scene::SetVisible(SceneObject& object, bool visible) {
    if (object.Visible == visible) {
        return;
    }
    object.Visible = visible;
    // A hidden group is skipped whole; a hidden leaf leaves its group's
    // geometry.
    if (object.IsGroup()) {
        // The group's own Revision stays, because its geometry is the same; the scene's revision
        // alone tells of the change.
        revision_ = gNextRevision.fetch_add(1, std::memory_order_relaxed);
    } else if (object.Parent != nullptr) {
        Bump(*object.Parent);
    }
}

void Scene::Touch(SceneObject& object) {
    if (object.IsGroup()) {
        Bump(object);
    } else if (object.Parent != nullptr) {
        Bump(*object.Parent);
    } else {
        revision_ = gNextRevision.fetch_add(1, std::memory_order_relaxed);
    }
}

// Gives scene and group the same fresh number. Relaxed order is enough, as the counter has to be
// unique but guards no other data.
void Scene::Bump(SceneObject& group) {
    revision_ = gNextRevision.fetch_add(1, std::memory_order_relaxed);
    group.Revision = revision_;
}

SceneObject* Scene::Find(std::string_view name) {
    auto it = named_.find(std::string(name));
    return it == named_.end() ? nullptr : it->second;
}

const SceneObject* Scene::Find(std::string_view name) const {
    auto it = named_.find(std::string(name));
    return it == named_.end() ? nullptr : it->second;
}

// Looks at direct children of the root, not deeper, and returns the first match even if it is
// hidden.
const SceneObject* Scene::FirstRootChild(ObjectKind kind) const {
    for (const auto& c : root_->Children) {
        if (c->Kind() == kind) {
            return c.get();
        }
    }
    return nullptr;
}

}  // namespace tarvelon::scene
