import {
  Archive,
  BookOpen,
  BookText,
  Captions,
  Code,
  Database,
  Download,
  File,
  FileText,
  HardDrive,
  Image,
  Link,
  Music,
  Package,
  Palette,
  Presentation,
  Table,
  Type,
  Video,
} from "lucide-preact";

export const CATEGORY_ICONS = {
  Archive,
  BookOpen,
  BookText,
  Captions,
  Code,
  Database,
  Download,
  File,
  FileText,
  HardDrive,
  Image,
  Link,
  Music,
  Package,
  Palette,
  Presentation,
  Table,
  Type,
  Video,
} as const;

export function CategoryIcon({ name, size = 16, color }: { name: string; size?: number; color?: string }) {
  const Icon = Object.prototype.hasOwnProperty.call(CATEGORY_ICONS, name)
    ? CATEGORY_ICONS[name as keyof typeof CATEGORY_ICONS]
    : File;
  return <Icon size={size} strokeWidth={2} color={color} data-icon={Icon === File && name !== "File" ? "File" : name} />;
}
